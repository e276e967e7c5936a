#pragma once

#include "net/CBootpSender.h"
#include "net/CServerPort.h"
#include "wire/BootpMessage.h"

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Where the server socket listens and where its datagrams go. These are settings so that
// tests can run on loopback high ports; the program always uses the defaults.
struct UdpEndpoints {
    QHostAddress localAddress = QHostAddress(QHostAddress::AnyIPv4);
    quint16 localPort = bootp::kServerPort;
    QHostAddress destination = QHostAddress(QHostAddress::Broadcast);
    quint16 destinationPort = bootp::kClientPort;
    // The port opened at start-up, before the program gave up its privileges. When set, the
    // server socket takes a copy of it instead of binding (which it may no longer be allowed
    // to do), and reports its failure when it could not be opened.
    const CServerPort* preopened = nullptr;
    // Where a relay agent takes the replies to the requests it forwarded.
    quint16 relayPort = bootp::kServerPort;

    // On a free loopback port, replying to replyPort on loopback (the discard port unless
    // given: nobody listens there), so that nothing needs root or reaches the network.
    static UdpEndpoints Loopback(quint16 replyPort = 9);
};

// The BOOTP server socket: bound to the server port on every local address, allowed to
// broadcast. It announces waiting datagrams and hands them out one at a time.
//
// It reads and sends on its descriptor itself (recvmsg, sendmsg): a datagram costs one
// system call and no object of its own, which is most of what a reply costs in user space.
class CUdpSock : public QObject, public CBootpSender {
    Q_OBJECT
public:
    using Endpoints = UdpEndpoints;

    explicit CUdpSock(Endpoints endpoints = Endpoints(), QObject* parent = nullptr);

    // Binds the socket, or takes a copy of the pre-opened one. On failure errorText gets the
    // system's reason and systemError its error number (0 when there is none).
    bool Create(QString* errorText = nullptr, int* systemError = nullptr);
    bool IsOpen() const;
    quint16 LocalPort() const;

    // Takes one datagram as it came, up to dhcp::kMaxDatagram bytes (the options of a DHCP
    // request may lie beyond the record's 300 bytes), with the interface it arrived on.
    // False when the receive delivered no bytes.
    bool Receive(QByteArray& datagram, int& interfaceIndex);

    bool Send(std::span<const std::uint8_t> bytes, const ReplyRoute& route) override;

    // Shuts the sending side and closes the socket. A copy of the pre-opened port is only
    // closed: the port stays open for the next Create.
    void ShutdownAndClose();
    ~CUdpSock() override;

signals:
    void datagramWaiting();

private:
    Endpoints m_endpoints;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_readable;
    bool m_bBorrowed = false;
};
