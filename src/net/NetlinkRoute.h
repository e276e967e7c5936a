#pragma once

#include "common/Ipv4Address.h"
#include "net/CHostNetworkSource.h"

#include <cstdint>
#include <span>

// The kernel's own answer to "how would a datagram to this address leave?", asked over a
// route netlink socket (what `ip route get ADDRESS` asks): the main table, the local table
// with the host's addresses and broadcast addresses, policy rules and all.
namespace netlinkroute {

// Asks the kernel of the calling thread's network namespace. The answer is awaited at most
// kAnswerWaitMs and read into a buffer of kAnswerBytes; anything else is Unknown.
RouteKind Lookup(Ipv4Address destination);

inline constexpr int kAnswerWaitMs = 200;
inline constexpr std::size_t kAnswerBytes = 4096;

// Reads the kernel's answer to the request with sequence number sequence: a route message
// gives its type, an error message an unreachable destination (or Unknown for an error that
// says nothing of the route). Messages of other sequence numbers are passed over; bytes that
// do not hold a whole message give Unknown.
RouteKind ReadAnswer(std::span<const std::uint8_t> answer, std::uint32_t sequence);

} // namespace netlinkroute
