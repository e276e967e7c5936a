#pragma once

#include "common/Ipv4Address.h"

#include <QObject>
#include <QTcpSocket>

// One short Modbus TCP connection. Its notices name the connection that raised them, so
// the client can tell a late close of an earlier connection from its current one.
class CClientSock : public QObject {
    Q_OBJECT
public:
    explicit CClientSock(QObject* parent = nullptr);
    ~CClientSock() override;

    // Starts the connection; how it ends comes as a notice.
    void Connect(const Ipv4Address& address, quint16 port);
    // Before the connect has finished the bytes wait in the socket and go out once it has.
    void Send(const std::uint8_t* data, int size);
    bool IsConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Reads at most size bytes that have arrived.
    qint64 Receive(std::uint8_t* data, qint64 size);
    // Stops sending; the device's close ends the connection. A connect that has not finished
    // is given up at once instead, with no close notice.
    void ShutdownSend();
    // Ends the connection (or the connect) at once, unsent bytes and all, with no notice.
    void Close();
    // After the close notice: what ended the connection. RemoteHostClosedError for the
    // device's orderly close, ConnectionRefusedError when nothing listened, and so on.
    QAbstractSocket::SocketError EndReason() const { return m_endReason; }
    QString EndText() const { return m_socket.errorString(); }

signals:
    void received(CClientSock* socket);
    void closed(CClientSock* socket);

private:
    QTcpSocket m_socket;
    bool m_bClosed = false;
    QAbstractSocket::SocketError m_endReason = QAbstractSocket::UnknownSocketError;
};
