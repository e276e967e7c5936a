/*
 * Runs a non-blocking IPv4 UDP socket straight on its descriptor. Create gets the descriptor, by
 * binding or by copying a pre-opened one, and a notifier turns its readiness into datagramWaiting.
 * Receive then hands out datagrams from a batch in memory and goes back to the kernel only when
 * that batch is used up, so a caller reads until it returns false. Send picks the destination from
 * the route, and ShutdownAndClose drops both the descriptor and the datagrams not yet handed out.
 */
#include "CUdpSock.h"

#include "wire/DhcpOptions.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

UdpEndpoints UdpEndpoints::Loopback(quint16 replyPort) {
    UdpEndpoints e;
    e.localAddress = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system pick a free port; LocalPort() tells which.
    e.localPort = 0;
    e.destination = QHostAddress(QHostAddress::LocalHost);
    e.destinationPort = replyPort;
    return e;
}

CUdpSock::CUdpSock(Endpoints endpoints, QObject* parent)
    : QObject(parent), m_endpoints(std::move(endpoints)) {}

CUdpSock::~CUdpSock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CUdpSock::Create(QString* errorText, int* systemError) {
    const auto fail = [&](const QString& text, int error) {
        if (errorText)
            *errorText = text;
        if (systemError)
            *systemError = error;
        return false;
    };
    // A second Create starts over, so a failure below leaves the socket closed.
    if (m_fd >= 0)
        ShutdownAndClose();
    int fd = -1;
    if (const CServerPort* port = m_endpoints.preopened) {
        if (!port->IsOpen())
            return fail(port->errorText(), port->error());
        // The copy shares the bound socket and its non-blocking mode with the original, yet
        // closing it leaves the original open.
        fd = ::fcntl(port->descriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            // Kept at once, since later calls may change errno.
            const int error = errno;
            return fail(QString::fromLocal8Bit(std::strerror(error)), error);
        }
        m_bBorrowed = true;
    } else {
        CServerPort own = CServerPort::Bind(m_endpoints.localAddress, m_endpoints.localPort);
        if (!own.IsOpen())
            return fail(own.errorText(), own.error());
        // Without Release, own would close the descriptor at the end of this block.
        fd = own.Release();
        m_bBorrowed = false;
    }
    // The descriptor is non-blocking (CServerPort makes it so): a read that finds nothing
    // comes back at once.
    m_fd = fd;
    m_readable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &CUdpSock::datagramWaiting);
    return true;
}

bool CUdpSock::IsOpen() const {
    return m_fd >= 0;
}

quint16 CUdpSock::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

// With lengths 300, 0 and 548 in the batch, the first call returns index 0, the second skips index
// 1 and returns index 2, and the third asks the kernel again.
bool CUdpSock::Receive(QByteArray& whole, int& interfaceIndex) {
    for (;;) {
        if (!HasBuffered() && !ReadBatch()) {
            whole.clear();
            return false;
        }
        const int i = m_nNextRead++;
        // An empty datagram asks nothing; the ones read after it are still handed out.
        if (m_batch->length[i] == 0)
            continue;
        whole.resize(m_batch->length[i]);
        std::memcpy(whole.data(), m_batch->bytes[i].data(), std::size_t(m_batch->length[i]));
        interfaceIndex = m_batch->interfaceIndex[i];
        return true;
    }
}

bool CUdpSock::ReadBatch() {
    // Reset first, so that a failure below leaves HasBuffered() false.
    m_nRead = m_nNextRead = 0;
    if (m_fd < 0)
        return false;
    if (!m_batch)
        m_batch = std::make_unique<Batch>();
    std::array<iovec, kReadBatch> data;
    std::array<mmsghdr, kReadBatch> messages{};
    alignas(cmsghdr) char control[kReadBatch][CMSG_SPACE(sizeof(in_pktinfo))];
    for (int i = 0; i < kReadBatch; ++i) {
        data[i] = {m_batch->bytes[i].data(), m_batch->bytes[i].size()};
        msghdr& message = messages[i].msg_hdr;
        message.msg_iov = &data[i];
        message.msg_iovlen = 1;
        message.msg_control = control[i];
        message.msg_controllen = sizeof control[i];
    }
    // Takes what is waiting without holding out for a full batch. A call interrupted by a signal
    // is repeated; an empty queue gives -1 and ends as false.
    int n;
    do
        n = ::recvmmsg(m_fd, messages.data(), kReadBatch, MSG_DONTWAIT, nullptr);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    for (int i = 0; i < n; ++i) {
        msghdr& message = messages[i].msg_hdr;
        // A longer datagram is cut at the largest one taken.
        m_batch->length[i] = int(messages[i].msg_len);
        // Stays 0 when no packet information came; a route with interface 0 makes Send leave the
        // choice to the system's routing.
        m_batch->interfaceIndex[i] = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                m_batch->interfaceIndex[i] = info.ipi_ifindex;
            }
    }
    m_nRead = n;
    return true;
}

bool CUdpSock::Send(std::span<const std::uint8_t> bytes, const ReplyRoute& route) {
    if (m_fd < 0)
        return false;
    quint32 to = m_endpoints.destination.toIPv4Address();
    quint16 port = m_endpoints.destinationPort;
    // A broadcast keeps the configured address and port. Other kinds go to the route's own
    // address, a relay at relayPort and the rest still at destinationPort.
    if (route.m_kind != ReplyRoute::Kind::Broadcast)
        to = route.m_address.value();
    if (route.m_kind == ReplyRoute::Kind::Relay)
        port = m_endpoints.relayPort;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(to);
    destination.sin_port = htons(port);
    iovec data{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // The interface the request came in on carries the reply (a broadcast would otherwise go
    // out wherever the routes say).
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (route.m_nInterfaceIndex > 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        // This length leaves out the padding that CMSG_SPACE adds: on 64-bit Linux 16 bytes of
        // header and 12 of data make 28, in a buffer of 32.
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = route.m_nInterfaceIndex;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    ssize_t n;
    do
        n = ::sendmsg(m_fd, &message, 0);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(bytes.size());
}

void CUdpSock::ShutdownAndClose() {
    // The notifier goes before the descriptor is closed, because the system may give the same
    // number to another file.
    m_readable.reset();
    m_nRead = m_nNextRead = 0;
    if (m_fd < 0)
        return;
    // A shutdown reaches every copy of a socket; the pre-opened port must keep sending.
    if (!m_bBorrowed)
        ::shutdown(m_fd, SHUT_WR);
    ::close(m_fd);
    // Makes a second call, and the destructor, leave the closed number alone.
    m_fd = -1;
}
