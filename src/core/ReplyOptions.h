#pragma once

#include "common/Ipv4Address.h"
#include "wire/BootpMessage.h"
#include "wire/DhcpOptions.h"

#include <cstdint>
#include <vector>

// How the server answers requests beyond the maker's BOOTP: DHCP for bound devices, the
// lease time its replies give, whether BOOTP replies echo the request's transaction ID, and
// which relay agents it answers through.
struct ReplyOptions {
    // A request with a DHCP message type from a bound device gets a DHCP reply. Off, it gets
    // the BOOTP reply as any request does.
    bool m_bDhcp = true;
    // Option 51 of the DHCP replies; dhcp::kInfiniteLease gives the address for good.
    std::uint32_t m_nLeaseSeconds = dhcp::kInfiniteLease;
    // BOOTP replies carry the request's xid instead of the fixed one, for standard BOOTP
    // clients, which take only a reply to their own transaction. Such a client also reads
    // giaddr and option 6 as the standard says, so the replies leave the maker's layout too.
    bool m_bEchoTransactionId = false;
    // The relay agents whose requests are answered; empty answers any relay that passes the
    // address and route checks (relaycheck).
    std::vector<Ipv4Address> m_trustedRelays;

    BootpReplyLayout BootpLayout() const {
        return m_bEchoTransactionId ? BootpReplyLayout::Standard : BootpReplyLayout::Maker;
    }

    bool operator==(const ReplyOptions&) const = default;
};
