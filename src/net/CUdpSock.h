#pragma once

#include "net/CBootpSender.h"
#include "net/CServerPort.h"
#include "wire/BootpMessage.h"
#include "wire/DhcpOptions.h"

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>

#include <array>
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
// It reads and sends on its descriptor itself (recvmmsg, sendmsg): a datagram costs no object
// of its own, and in a storm up to kReadBatch datagrams come in one system call, which is most
// of what a reply costs beyond the kernel's own work.
class CUdpSock : public QObject, public CBootpSender {
    Q_OBJECT
public:
    using Endpoints = UdpEndpoints;
    static constexpr int kReadBatch = 16;

    explicit CUdpSock(Endpoints endpoints = Endpoints(), QObject* parent = nullptr);

    // Binds the socket, or takes a copy of the pre-opened one. On failure errorText gets the
    // system's reason and systemError its error number (0 when there is none).
    bool Create(QString* errorText = nullptr, int* systemError = nullptr);
    bool IsOpen() const;
    quint16 LocalPort() const;

    // Takes one datagram as it came, up to dhcp::kMaxDatagram bytes (the options of a DHCP
    // request may lie beyond the record's 300 bytes), with the interface it arrived on.
    // False when no datagram with bytes waits. Datagrams are read from the system a batch at
    // a time and handed out from it one by one.
    bool Receive(QByteArray& datagram, int& interfaceIndex);
    // True when datagrams read from the system are still to be handed out: the socket's
    // notice does not announce them again.
    bool HasBuffered() const { return m_nNextRead < m_nRead; }

    bool Send(std::span<const std::uint8_t> bytes, const ReplyRoute& route) override;

    // Shuts the sending side and closes the socket. A copy of the pre-opened port is only
    // closed: the port stays open for the next Create.
    void ShutdownAndClose();
    ~CUdpSock() override;

signals:
    void datagramWaiting();

private:
    // Reads what waits, up to kReadBatch datagrams, into m_batch; false when nothing did.
    bool ReadBatch();

    // One read of the batch: a datagram's bytes, its length and the interface it came in on.
    struct Batch {
        std::array<std::array<std::uint8_t, dhcp::kMaxDatagram>, kReadBatch> bytes;
        std::array<int, kReadBatch> length;
        std::array<int, kReadBatch> interfaceIndex;
    };
    Endpoints m_endpoints;
    std::unique_ptr<Batch> m_batch;
    int m_nRead = 0;     // datagrams in m_batch
    int m_nNextRead = 0; // the next one to hand out
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_readable;
    bool m_bBorrowed = false;
};
