#include "CUdpSock.h"

#include "wire/DhcpOptions.h"

#include <QNetworkDatagram>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

UdpEndpoints UdpEndpoints::Loopback(quint16 replyPort) {
    UdpEndpoints e;
    e.localAddress = QHostAddress(QHostAddress::LocalHost);
    e.localPort = 0;
    e.destination = QHostAddress(QHostAddress::LocalHost);
    e.destinationPort = replyPort;
    return e;
}

CUdpSock::CUdpSock(Endpoints endpoints, QObject* parent)
    : QObject(parent), m_endpoints(std::move(endpoints)) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &CUdpSock::datagramWaiting);
}

bool CUdpSock::Create(QString* errorText, int* systemError) {
    const auto fail = [&](const QString& text, int error) {
        if (errorText)
            *errorText = text;
        if (systemError)
            *systemError = error;
        return false;
    };
    int fd = -1;
    if (const CServerPort* port = m_endpoints.preopened) {
        if (!port->IsOpen())
            return fail(port->errorText(), port->error());
        fd = ::fcntl(port->descriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            const int error = errno;
            return fail(QString::fromLocal8Bit(std::strerror(error)), error);
        }
        m_bBorrowed = true;
    } else {
        CServerPort own = CServerPort::Bind(m_endpoints.localAddress, m_endpoints.localPort);
        if (!own.IsOpen())
            return fail(own.errorText(), own.error());
        fd = own.Release();
        m_bBorrowed = false;
    }
    if (!m_socket.setSocketDescriptor(fd, QAbstractSocket::BoundState, QIODevice::ReadWrite)) {
        ::close(fd);
        return fail(m_socket.errorString(), 0);
    }
    return true;
}

bool CUdpSock::IsOpen() const {
    return m_socket.state() == QAbstractSocket::BoundState;
}

quint16 CUdpSock::LocalPort() const {
    return m_socket.localPort();
}

bool CUdpSock::Receive(QByteArray& whole, int& interfaceIndex) {
    const QNetworkDatagram datagram = m_socket.receiveDatagram(qint64(dhcp::kMaxDatagram));
    whole = datagram.data();
    if (!datagram.isValid() || whole.isEmpty())
        return false;
    interfaceIndex = int(datagram.interfaceIndex());
    return true;
}

bool CUdpSock::Send(std::span<const std::uint8_t> bytes, const ReplyRoute& route) {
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

void CUdpSock::ShutdownAndClose() {
    // A shutdown reaches every copy of a socket; the pre-opened port must keep sending.
    if (!m_bBorrowed && m_socket.socketDescriptor() >= 0)
        ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
    m_socket.close();
}
