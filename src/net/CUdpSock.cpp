#include "CUdpSock.h"

#include "wire/DhcpOptions.h"

#include <QNetworkDatagram>

#include <sys/socket.h>

namespace {
constexpr int kReceiveBufferBytes = 2 * 1024 * 1024;
}

CUdpSock::CUdpSock(Endpoints endpoints, QObject* parent)
    : QObject(parent), m_endpoints(std::move(endpoints)) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &CUdpSock::datagramWaiting);
}

bool CUdpSock::Create(QString* errorText) {
    // No address sharing: if another DHCP or BOOTP server holds the port, we must fail
    // rather than silently split its requests with it.
    if (!m_socket.bind(m_endpoints.localAddress, m_endpoints.localPort,
                       QAbstractSocket::DontShareAddress)) {
        if (errorText)
            *errorText = m_socket.errorString();
        return false;
    }
    const int on = 1;
    ::setsockopt(int(m_socket.socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Room for a few thousand requests: while the window paints or the host is busy, a burst
    // of requests waits in the kernel instead of being dropped. The system caps the size.
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(int(m_socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                 sizeof receiveBuffer);
    return true;
}

bool CUdpSock::IsOpen() const {
    return m_socket.state() == QAbstractSocket::BoundState;
}

quint16 CUdpSock::LocalPort() const {
    return m_socket.localPort();
}

bool CUdpSock::HasPendingDatagram() const {
    return m_socket.hasPendingDatagrams();
}

bool CUdpSock::Receive(BootpMessage& message, int& interfaceIndex) {
    const QNetworkDatagram datagram = m_socket.receiveDatagram(bootp::kMessageSize);
    const QByteArray& data = datagram.data();
    if (!datagram.isValid() || data.isEmpty())
        return false;
    message = BootpMessage::FromDatagram(data.constData(), std::size_t(data.size()));
    interfaceIndex = int(datagram.interfaceIndex());
    return true;
}

bool CUdpSock::Receive(BootpMessage& message, int& interfaceIndex, QByteArray& whole) {
    const QNetworkDatagram datagram = m_socket.receiveDatagram(qint64(dhcp::kMaxDatagram));
    whole = datagram.data();
    if (!datagram.isValid() || whole.isEmpty())
        return false;
    message = BootpMessage::FromDatagram(whole.constData(), std::size_t(whole.size()));
    interfaceIndex = int(datagram.interfaceIndex());
    return true;
}

bool CUdpSock::SendReply(std::span<const std::uint8_t> bytes, const ReplyRoute& route) {
    if (!IsOpen())
        return false;
    QHostAddress to = m_endpoints.destination;
    quint16 port = m_endpoints.destinationPort;
    if (route.m_kind != ReplyRoute::Kind::Broadcast)
        to = QHostAddress(route.m_address.value());
    if (route.m_kind == ReplyRoute::Kind::Relay)
        port = m_endpoints.relayPort;
    QNetworkDatagram datagram(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), to, port);
    if (route.m_nInterfaceIndex > 0)
        datagram.setInterfaceIndex(uint(route.m_nInterfaceIndex));
    return m_socket.writeDatagram(datagram) == qint64(bytes.size());
}

void CUdpSock::SendDatagram(const BootpMessage& message, int interfaceIndex) {
    if (!IsOpen())
        return;
    QNetworkDatagram datagram(QByteArray(message.data(), bootp::kMessageSize),
                              m_endpoints.destination, m_endpoints.destinationPort);
    if (interfaceIndex > 0)
        datagram.setInterfaceIndex(uint(interfaceIndex));
    m_socket.writeDatagram(datagram);
}

void CUdpSock::ShutdownAndClose() {
    if (m_socket.socketDescriptor() >= 0)
        ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
    m_socket.close();
}
