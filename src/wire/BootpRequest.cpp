#include "BootpRequest.h"

#include "wire/DhcpReply.h"

#include <algorithm>

BootpRequest BootpRequest::Decode(std::span<const std::uint8_t> datagram, int interfaceIndex) {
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
    const BootpMessage& message = request.m_message;
    request.m_mac = ClientMac(message);
    request.m_nTransactionId = TransactionId(message);
    request.m_clientAddress = ClientAddress(message);
    request.m_relayAddress = RelayAddress(message);
    request.m_dhcpType = request.m_options.MessageType();
    return request;
}

std::optional<Ipv4Address> BootpRequest::ShownClientAddress() const {
    if (m_clientAddress.octets()[0] == 0)
        return std::nullopt;
    return m_clientAddress;
}
