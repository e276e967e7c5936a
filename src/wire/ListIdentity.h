#pragma once

#include "wire/EncapsulationHeader.h"
#include "wire/IdentityItem.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// ListIdentity (encapsulation command 0x63) over UDP: the request a scanner broadcasts, and
// the one-item answer each EtherNet/IP device sends back. An answer comes from anyone on the
// network, so it is read with the same checks as every other answer: a datagram that is not
// exactly one well-formed answer is no answer at all.
namespace listidentity {

using Context = std::array<std::uint8_t, EncapsulationHeader::kContextSize>;

// A request's first two sender-context bytes are its Max Response Delay (little-endian ms): a
// device that takes the request by broadcast answers after a random time below that bound,
// so that a whole network does not answer at once. 0 asks for the default bound, and a bound
// below the smallest one is read as the smallest.
inline constexpr int kDefaultResponseDelayMs = 2000;
inline constexpr int kShortestResponseDelayMs = 500;

std::uint16_t MaxResponseDelay(const Context& context);
void SetMaxResponseDelay(Context& context, std::uint16_t ms);
// How long a device may wait before it answers a request that asks for maxResponseDelay:
// 2000 ms for 0, 500 ms for 1 to 499, the value itself above that.
int ResponseDelayBoundMs(std::uint16_t maxResponseDelay);

// The whole request: a header with no command data. Devices echo the sender context.
std::vector<std::uint8_t> BuildRequest(const Context& context);
// True for a ListIdentity request as a device sees it: the command, and nothing after the
// header beyond what its length field says.
bool IsRequest(const std::uint8_t* data, std::size_t length, Context* context = nullptr);

// The whole answer: header, an item count of 1, and the identity item.
std::vector<std::uint8_t> BuildAnswer(const IdentityItem& identity, const Context& context);

struct Answer {
    IdentityItem identity;
    Context context{};
};
// Reads one answer datagram. False unless the header says ListIdentity with status 0 and
// a length that is exactly the rest of the datagram, and the items fill that rest exactly
// with one identity item among them (the first is taken).
bool ParseAnswer(const std::uint8_t* data, std::size_t length, Answer& answer);

} // namespace listidentity
