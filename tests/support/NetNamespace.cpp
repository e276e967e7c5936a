/*
 * Drives the ip command through the shell to make and join namespaces, and opens plain sockets in
 * them. A thread enters a namespace with NetnsScope, makes its sockets and leaves when the scope
 * ends. The scope has to end on the thread that began it, since setns moves only the calling
 * thread. Failures are not thrown: they show in ok() or in a return value.
 */
#include "support/NetNamespace.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// True only when the shell ran the command and it exited with 0. The output is discarded, so a
// caller has to word the reason for a failure itself.
bool run(const std::string& command) {
    const std::string quiet = command + " >/dev/null 2>&1";
    return std::system(quiet.c_str()) == 0;
}

std::atomic<int> g_counter{0};

} // namespace

bool NetNamespace::CanCreate(std::string* whyNot) {
    if (geteuid() != 0) {
        *whyNot = "making network namespaces needs root (CI runs as root)";
        return false;
    }
    if (!run("command -v ip")) {
        *whyNot = "the ip command (iproute2) is not installed";
        return false;
    }
    // Being root may not be enough, in a container for instance, so a namespace is really made;
    // the probe's destructor removes it on return.
    NetNamespace probe("probe");
    if (!probe.ok()) {
        *whyNot = "'ip netns add' failed on this machine";
        return false;
    }
    return true;
}

NetNamespace::NetNamespace(const std::string& stem) {
    // The process id keeps test programs that run at once apart, the counter the objects within
    // one: stem probe as the first in process 4711 gives tw-probe-4711-1.
    m_name = "tw-" + stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++g_counter);
    m_ok = run("ip netns add " + m_name) && Ip("link set lo up");
}

NetNamespace::~NetNamespace() {
    if (!m_name.empty())
        run("ip netns del " + m_name);
}

bool NetNamespace::Ip(const std::string& args) const {
    return run("ip -n " + m_name + " " + args);
}

bool NetNamespace::Link(const NetNamespace& a, const std::string& ifA, const NetNamespace& b,
                        const std::string& ifB) {
    return run("ip link add " + ifA + " netns " + a.name() + " type veth peer name " + ifB +
               " netns " + b.name()) &&
           a.Ip("link set " + ifA + " up") && b.Ip("link set " + ifB + " up");
}

NetnsScope::NetnsScope(const NetNamespace& ns) {
    // The way back is opened before the move, through thread-self because threads of one process
    // can be in different namespaces. Without it setns is not tried, as the thread could not
    // return.
    m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string path = "/var/run/netns/" + ns.name();
    const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    m_ok = m_home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        ::close(target);
}

NetnsScope::~NetnsScope() {
    if (m_home >= 0) {
        if (::setns(m_home, CLONE_NEWNET) != 0)
            std::abort(); // a test thread stranded in a namespace would poison every later test
        ::close(m_home);
    }
}

PlainUdp::PlainUdp(unsigned short port, const std::string& ifName) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Tied to an interface, the socket sends its broadcasts out there and receives only what
    // arrives there.
    if (!ifName.empty() &&
        ::setsockopt(m_fd, SOL_SOCKET, SO_BINDTODEVICE, ifName.c_str(), ifName.size()) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

PlainUdp::~PlainUdp() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// The port the kernel chose when the socket was made with port 0; 0 when there is no bound address
// to read.
unsigned short PlainUdp::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

bool PlainUdp::SendTo(const std::string& address, unsigned short port, const void* data,
                      std::size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    return ::sendto(m_fd, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           ssize_t(length);
}

long PlainUdp::ReceiveWithEvents(void* buffer, std::size_t size, int timeoutMs,
                                 std::string* fromAddress, unsigned short* fromPort) {
    QElapsedTimer timer;
    timer.start();
    // Each pass gives pending Qt events up to 5 ms and then waits up to 5 ms for a datagram, so
    // code under test on this same thread can still answer. A timeoutMs of 0 returns -1 without
    // looking.
    while (timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 5) == 1) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, size, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            // An empty datagram counts as received and returns 0; a failed receive goes round
            // again until the time is up.
            if (n >= 0) {
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                if (fromAddress)
                    *fromAddress = text;
                if (fromPort)
                    *fromPort = ntohs(from.sin_port);
                return long(n);
            }
        }
    }
    return -1;
}
