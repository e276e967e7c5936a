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
    BootpMessage message;                 // the first 300 bytes, zero after a short datagram
    MacAddress mac;                       // the first six bytes of chaddr
    std::uint32_t transactionId = 0;      // xid, least significant byte first
    Ipv4Address clientAddress;            // ciaddr, whatever its first byte
    Ipv4Address relayAddress;             // giaddr; 0.0.0.0 when no relay agent carried it
    DhcpOptions options;                  // read from the whole datagram, not only its 300 bytes
    std::optional<std::uint8_t> dhcpType; // option 53, when it is there with its one byte
    int interfaceIndex = 0;               // the system's index of the arrival interface
    // Whether the datagram holds the record's fixed part (bootp::kFixedPartSize) whole.
    bool whole = false;

    // Decodes the datagram as received (up to dhcp::kMaxDatagram bytes are looked at).
    static BootpRequest Decode(std::span<const std::uint8_t> datagram, int interfaceIndex);

    // op BOOTREQUEST and htype Ethernet: what the server answers.
    bool IsEthernetRequest() const {
        return message.op() == bootp::kOpRequest && message.htype() == bootp::kHtypeEthernet;
    }
    bool IsRelayed() const { return !relayAddress.isZero(); }
    // ciaddr as the lists show a request's own address: none when its first byte is 0
    // (ClientAddressText's rule).
    std::optional<Ipv4Address> ShownClientAddress() const;
};
