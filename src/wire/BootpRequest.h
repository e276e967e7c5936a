#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "wire/BootpMessage.h"
#include "wire/DhcpOptions.h"

#include <cstdint>
#include <optional>
#include <span>

// A received datagram decoded once, where it is taken in: the record and the fields the
// server acts on, the DHCP options of the whole datagram, and where it came from. Everything
// after the intake (the lookup, the reply builders, the binding watch, the history row) reads
// this value and never the bytes again.
struct BootpRequest {
    BootpMessage m_message;                 // the first 300 bytes, zero after a short datagram
    MacAddress m_mac;                       // the first six bytes of chaddr
    std::uint32_t m_nTransactionId = 0;     // xid, least significant byte first
    Ipv4Address m_clientAddress;            // ciaddr, whatever its first byte
    Ipv4Address m_relayAddress;             // giaddr; 0.0.0.0 when no relay agent carried it
    DhcpOptions m_options;                  // read from the whole datagram, not only its 300 bytes
    std::optional<std::uint8_t> m_dhcpType; // option 53, when it is there with its one byte
    int m_nInterfaceIndex = 0;              // the system's index of the arrival interface
    // Whether the datagram holds the record's fixed part (bootp::kFixedPartSize) whole.
    bool m_bWhole = false;

    // Decodes the datagram as received (up to dhcp::kMaxDatagram bytes are looked at).
    static BootpRequest Decode(std::span<const std::uint8_t> datagram, int interfaceIndex);

    // op BOOTREQUEST and htype Ethernet: what the server answers.
    bool IsEthernetRequest() const {
        return m_message.op() == bootp::kOpRequest && m_message.htype() == bootp::kHtypeEthernet;
    }
    bool IsRelayed() const { return !m_relayAddress.isZero(); }
    // ciaddr as the lists show a request's own address: none when its first byte is 0
    // (ClientAddressText's rule).
    std::optional<Ipv4Address> ShownClientAddress() const;
};
