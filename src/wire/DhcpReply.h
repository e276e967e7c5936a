#pragma once

#include "common/Ipv4Address.h"
#include "wire/BootpMessage.h"
#include "wire/DhcpOptions.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// What a DHCP reply says beyond what it echoes from the request.
struct DhcpReplyFields {
    std::uint8_t m_nType = dhcp::kOffer; // kOffer, kAck or kNak
    Ipv4Address m_yourAddress;           // yiaddr: the binding; 0.0.0.0 for an INFORM's ACK
    Ipv4Address m_serverId;              // option 54 and siaddr
    Ipv4Address m_mask;
    Ipv4Address m_router;    // option 3 when not 0.0.0.0
    Ipv4Address m_dnsServer; // option 6 carries those of the two that are not 0.0.0.0
    Ipv4Address m_secondDns;
    QString m_strDomainName; // option 15 when not empty (at most 255 characters)
    QString m_strHostName;   // sname: the server's name, at most 63 characters, ended by 0
    std::uint32_t m_nLeaseSeconds = dhcp::kInfiniteLease; // option 51, not for INFORM
    bool m_bLease = true;                                 // whether option 51 is carried
    std::span<const std::uint8_t> m_parameterList;        // the request's option 55
};

// A DHCP reply (RFC 2131): the BOOTP record's fixed part, the options, End, and zeros up to
// at least 300 bytes. Options 53 and 54 come first; the others in the order of the request's
// option 55 where it names them, then those it did not ask for.
class DhcpReply {
public:
    // 576 bytes is what every DHCP client takes (RFC 2131); the replies are far smaller.
    static constexpr std::size_t kMaxSize = 576;
    static constexpr std::size_t kMinSize = bootp::kMessageSize;

    // Builds the reply to request. From the request it echoes xid, flags, giaddr and the 16
    // bytes of chaddr; hops too when giaddr is set, and ciaddr for an ACK. Returns the length,
    // or 0 when it does not fit.
    std::size_t Build(const BootpMessage& request, const DhcpReplyFields& fields);

    std::span<const std::uint8_t> bytes() const { return {m_bytes.data(), m_nSize}; }
    std::size_t size() const { return m_nSize; }

private:
    std::array<std::uint8_t, kMaxSize> m_bytes{};
    std::size_t m_nSize = 0;
};

// The relay agent's address of a request (giaddr); 0.0.0.0 when it came straight from the
// client's link.
Ipv4Address RelayAddress(const BootpMessage& message);
// The client's own address (ciaddr), whatever its first byte.
Ipv4Address ClientAddress(const BootpMessage& message);
// Makes a BOOTP reply the answer to a relayed request: the relay's giaddr and hop count and
// the request's flags, so that the relay finds the client's link and knows how to deliver.
void KeepRelayFields(BootpMessage& reply, const BootpMessage& request);
