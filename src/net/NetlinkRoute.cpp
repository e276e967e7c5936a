/*
 * Asks the kernel for a route and maps its reply to a RouteKind. Lookup opens a socket of its own
 * for each call, sends one request and hands the datagram it receives to ReadAnswer, which walks
 * the messages until one carries the request's sequence number. The sequence counter is the only
 * state shared between calls, and it is atomic, so lookups may run in several threads. A failure
 * at any step ends in Unknown.
 */
#include "NetlinkRoute.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace netlinkroute {

namespace {

RouteKind KindOfRoute(unsigned char type) {
    switch (type) {
    case RTN_UNICAST:
        return RouteKind::Unicast;
    case RTN_LOCAL:
        return RouteKind::Local;
    case RTN_BROADCAST:
        return RouteKind::Broadcast;
    case RTN_MULTICAST:
        return RouteKind::Multicast;
    case RTN_UNREACHABLE:
    case RTN_PROHIBIT:
    case RTN_BLACKHOLE:
    case RTN_THROW:
        return RouteKind::Unreachable;
    default:
        return RouteKind::Unknown;
    }
}

// What the kernel says when it will not route: unreachable (no route, or an unreachable
// route), prohibit, blackhole.
RouteKind KindOfError(int error) {
    // Expects a positive errno value; the kernel sends it negated, and ReadAnswer turns the sign
    // back.
    switch (error) {
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EACCES:
    case EPERM:
    case EINVAL:
        return RouteKind::Unreachable;
    default:
        return RouteKind::Unknown;
    }
}

// One RTM_GETROUTE for a host route to the destination: the shape `ip route get` sends.
struct Request {
    nlmsghdr header;
    rtmsg route;
    rtattr destination;
    std::uint8_t address[4];
};
// The struct goes out as raw bytes, so padding between its members would shift the attribute. The
// sum is 28 bytes for header and route plus 8 for the attribute, 36 in all.
static_assert(sizeof(Request) == NLMSG_LENGTH(sizeof(rtmsg)) + RTA_LENGTH(4));

class Socket {
public:
    Socket() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Socket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

RouteKind ReadAnswer(std::span<const std::uint8_t> answer, std::uint32_t sequence) {
    std::size_t at = 0;
    while (at + sizeof(nlmsghdr) <= answer.size()) {
        nlmsghdr header{};
        std::memcpy(&header, answer.data() + at, sizeof header);
        // A length below the header size would make the subtraction below wrap, and a length of
        // zero would keep the loop on the same message forever.
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > answer.size() - at)
            return RouteKind::Unknown;
        const auto body = answer.subspan(at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        if (header.nlmsg_seq == sequence && header.nlmsg_type == NLMSG_ERROR) {
            nlmsgerr error{};
            if (body.size() < sizeof error)
                return RouteKind::Unknown;
            std::memcpy(&error, body.data(), sizeof error);
            return KindOfError(-error.error);
        }
        if (header.nlmsg_seq == sequence && header.nlmsg_type == RTM_NEWROUTE) {
            rtmsg route{};
            if (body.size() < sizeof route)
                return RouteKind::Unknown;
            std::memcpy(&route, body.data(), sizeof route);
            return KindOfRoute(route.rtm_type);
        }
        // Messages start on 4-byte boundaries: one of 37 bytes puts the next 40 bytes on. If that
        // lies past the end, the loop condition stops the walk.
        at += NLMSG_ALIGN(header.nlmsg_len);
    }
    return RouteKind::Unknown;
}

RouteKind Lookup(Ipv4Address destination) {
    // Each lookup numbers its request anew, so that an answer is never taken for another's.
    static std::atomic<std::uint32_t> lastSequence{0};
    const std::uint32_t sequence = ++lastSequence;

    const Socket socket;
    if (socket.fd() < 0)
        return RouteKind::Unknown;
    // The wait is given in microseconds alone, 200 ms as 200000, so kAnswerWaitMs has to stay
    // below 1000 for the field to be valid.
    const timeval wait{0, kAnswerWaitMs * 1000};
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
        return RouteKind::Unknown;

    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = sequence;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    request.destination.rta_len = RTA_LENGTH(4);
    request.destination.rta_type = RTA_DST;
    std::memcpy(request.address, destination.octets().data(), 4);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != ssize_t(sizeof request))
        return RouteKind::Unknown;

    alignas(nlmsghdr) std::uint8_t buffer[kAnswerBytes];
    // A receive broken off by a signal is tried again, three attempts in all, so that repeated
    // signals cannot hold the caller here.
    for (int interrupted = 0; interrupted < 3; ++interrupted) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socket.fd(), buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0 && errno == EINTR)
            continue;
        // Only the kernel speaks for the routing table.
        if (n <= 0 || from.nl_pid != 0)
            return RouteKind::Unknown;
        // If the datagram was cut to fit the buffer, a message reaching past the end fails the
        // length check there and gives Unknown.
        return ReadAnswer(std::span(buffer, std::size_t(n)), sequence);
    }
    return RouteKind::Unknown;
}

} // namespace netlinkroute
