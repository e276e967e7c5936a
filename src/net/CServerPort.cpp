#include "CServerPort.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {
// Room for a few thousand requests: while the window paints or the host is busy, a burst of
// requests waits in the kernel instead of being dropped. The system caps the size.
constexpr int kReceiveBufferBytes = 2 * 1024 * 1024;
} // namespace

CServerPort::~CServerPort() {
    if (m_fd >= 0)
        ::close(m_fd);
}

CServerPort::CServerPort(CServerPort&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_nError(other.m_nError) {}

CServerPort& CServerPort::operator=(CServerPort&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_nError = other.m_nError;
    }
    return *this;
}

CServerPort CServerPort::Bind(const QHostAddress& address, quint16 port) {
    CServerPort result;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        result.m_nError = errno;
        return result;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // The arrival interface of each request: its reply leaves through the same one.
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address.toIPv4Address());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        result.m_nError = errno;
        ::close(fd);
        return result;
    }
    result.m_fd = fd;
    return result;
}

QString CServerPort::errorText() const {
    return m_nError ? QString::fromLocal8Bit(std::strerror(m_nError)) : QString();
}

int CServerPort::Release() {
    return std::exchange(m_fd, -1);
}
