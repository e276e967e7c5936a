#include "CClientSock.h"

#include <QHostAddress>

#include <sys/socket.h>

CClientSock::CClientSock(QObject* parent) : QObject(parent) {
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { emit received(this); });
    // Whatever ends the connection (the device's close, a reset, a refused connect) is
    // the one close notice.
    const auto ended = [this](QAbstractSocket::SocketError reason) {
        if (m_bClosed)
            return;
        m_bClosed = true;
        m_endReason = reason;
        emit closed(this);
    };
    connect(&m_socket, &QTcpSocket::disconnected, this,
            [ended] { ended(QAbstractSocket::RemoteHostClosedError); });
    connect(&m_socket, &QTcpSocket::errorOccurred, this,
            [this, ended](QAbstractSocket::SocketError error) {
                if (m_socket.state() != QAbstractSocket::ConnectedState)
                    ended(error);
            });
}

CClientSock::~CClientSock() {
    m_socket.disconnect(this);
    m_socket.abort();
}

void CClientSock::Connect(const Ipv4Address& address, quint16 port) {
    m_socket.connectToHost(QHostAddress(address.value()), port);
}

void CClientSock::Send(const std::uint8_t* data, int size) {
    m_socket.write(reinterpret_cast<const char*>(data), size);
    // Only a connected socket can be flushed; asking one that is still connecting makes Qt
    // complain on stderr.
    if (IsConnected())
        m_socket.flush();
}

qint64 CClientSock::Receive(std::uint8_t* data, qint64 size) {
    return m_socket.read(reinterpret_cast<char*>(data), size);
}

void CClientSock::ShutdownSend() {
    if (!IsConnected()) {
        Close();
        return;
    }
    m_socket.flush();
    ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
}

void CClientSock::Close() {
    m_bClosed = true;
    m_socket.abort();
}
