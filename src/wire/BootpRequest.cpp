/*
 * Decodes a datagram in one pass: the record and the options are read from the raw bytes, then the
 * single fields are taken from those two.
 */
#include "BootpRequest.h"

#include "wire/DhcpReply.h"

#include <algorithm>

BootpRequest BootpRequest::Decode(std::span<const std::uint8_t> datagram, int interfaceIndex) {
    // Cut first, so that the options and the length test see the same bytes. A datagram of 235
    // bytes is still decoded but not marked whole; 236 is enough.
    datagram = datagram.first(std::min(datagram.size(), dhcp::kMaxDatagram));
    // Made in their place: the options are the largest part of the value.
    BootpRequest request{BootpMessage::FromDatagram(datagram.data(), datagram.size()),
                         {},
                         0,
                         {},
                         {},
                         DhcpOptions::Read(datagram),
                         std::nullopt,
                         interfaceIndex,
                         datagram.size() >= bootp::kFixedPartSize};
    const BootpMessage& message = request.message;
    request.mac = ClientMac(message);
    request.transactionId = TransactionId(message);
    request.clientAddress = ClientAddress(message);
    request.relayAddress = RelayAddress(message);
    request.dhcpType = request.options.MessageType();
    return request;
}

std::optional<Ipv4Address> BootpRequest::ShownClientAddress() const {
    if (clientAddress.octets()[0] == 0)
        return std::nullopt;
    return clientAddress;
}
