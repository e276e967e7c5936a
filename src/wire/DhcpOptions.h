#pragma once

#include "common/Ipv4Address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// DHCP (RFC 2131) as the server reads it: the message types and the option codes it knows,
// and the options of a received request (RFC 2132, with the overload of option 52 and the
// long options of RFC 3396).
namespace dhcp {
// What the server takes of a datagram: an Ethernet frame's worth. A longer one is read up to
// here, so an option that runs past this point counts as cut off.
inline constexpr std::size_t kMaxDatagram = 1500;
// The fixed part of the record before the magic cookie, and the cookie's own four bytes.
inline constexpr std::size_t kOffCookie = 236;
inline constexpr std::size_t kOffOptions = 240;

enum MessageType : std::uint8_t {
    kDiscover = 1,
    kOffer = 2,
    kRequest = 3,
    kDecline = 4,
    kAck = 5,
    kNak = 6,
    kRelease = 7,
    kInform = 8,
};

inline constexpr std::uint8_t kOptPad = 0;
inline constexpr std::uint8_t kOptSubnetMask = 1;
inline constexpr std::uint8_t kOptRouter = 3;
inline constexpr std::uint8_t kOptDnsServers = 6;
inline constexpr std::uint8_t kOptDomainName = 15;
inline constexpr std::uint8_t kOptBroadcastAddress = 28;
inline constexpr std::uint8_t kOptRequestedAddress = 50;
inline constexpr std::uint8_t kOptLeaseTime = 51;
inline constexpr std::uint8_t kOptOverload = 52;
inline constexpr std::uint8_t kOptMessageType = 53;
inline constexpr std::uint8_t kOptServerId = 54;
inline constexpr std::uint8_t kOptParameterList = 55;
inline constexpr std::uint8_t kOptMaxMessageSize = 57;
inline constexpr std::uint8_t kOptRenewalTime = 58;
inline constexpr std::uint8_t kOptRebindingTime = 59;
inline constexpr std::uint8_t kOptEnd = 255;

// Values of option 52: which of the fixed fields hold options as well.
inline constexpr std::uint8_t kOverloadFile = 1;
inline constexpr std::uint8_t kOverloadSname = 2;

inline constexpr std::uint32_t kInfiniteLease = 0xFFFFFFFFu;
} // namespace dhcp

// The options of one received datagram. Reading is bounded by the datagram: an option whose
// length runs past the end of its field, or past the end of the datagram, ends the reading
// of that field and is left out; options after End are not read. When option 52 says so,
// the file field and then the sname field are read too; an option 52 inside them is passed
// over. An option that appears more than once is one option, its pieces joined in order.
// Nothing is allocated: the values live in the object.
class DhcpOptions {
public:
    // Reads the options of a whole datagram as received (at most dhcp::kMaxDatagram bytes
    // are looked at). Without the magic cookie there are none.
    static DhcpOptions Read(std::span<const std::uint8_t> datagram);

    // Whether the vendor area starts with the magic cookie.
    bool HasCookie() const { return m_bCookie; }
    // Whether an option was cut off by the end of its field or of the datagram.
    bool WasCutOff() const { return m_bCutOff; }
    // Which fixed fields were read for options (option 52), as its bits; 0 when none.
    std::uint8_t Overload() const { return m_nOverload; }

    bool Has(std::uint8_t code) const { return m_present[code]; }
    // The value of an option, its pieces joined; empty when it is absent or empty.
    std::span<const std::uint8_t> Value(std::uint8_t code) const;

    // Option 53 when it is there with its one byte.
    std::optional<std::uint8_t> MessageType() const;
    // An option that holds exactly one address (50, 54).
    std::optional<Ipv4Address> Address(std::uint8_t code) const;

private:
    static constexpr std::size_t kCodes = 256;
    // Every option byte of a datagram fits: the options are at most the datagram's bytes.
    static constexpr std::size_t kValueBytes = dhcp::kMaxDatagram;

    std::array<std::uint16_t, kCodes> m_start{};
    std::array<std::uint16_t, kCodes> m_length{};
    std::array<bool, kCodes> m_present{};
    std::array<std::uint8_t, kValueBytes> m_values{};
    bool m_bCookie = false;
    bool m_bCutOff = false;
    std::uint8_t m_nOverload = 0;
};
