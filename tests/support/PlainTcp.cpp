/*
 * Gives tests a TCP client made of bare socket calls, whose reads wait in poll so that a silent
 * peer cannot hang the test. The constructor connects at once, and ok() tells whether that worked.
 * What arrives before a time-out or a close is returned, so callers compare sizes to notice a
 * short answer.
 */
#include "support/PlainTcp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int connectTo(const std::string& address, unsigned short port, int* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        // errno is saved before close, which may overwrite it.
        if (error)
            *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

PlainTcp::PlainTcp(const std::string& address, unsigned short port) {
    m_fd = connectTo(address, port, nullptr);
}

PlainTcp::~PlainTcp() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PlainTcp::Send(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed
        // peer an error return here instead of a SIGPIPE that ends the process.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

std::vector<std::uint8_t> PlainTcp::Receive(std::size_t n, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers all the reads, so a peer that trickles bytes cannot extend the wait.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::uint8_t> out;
    while (out.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) != 1)
            break;
        std::uint8_t buffer[4096];
        // Never asks for more than is still missing, which leaves the start of a following message
        // in the socket for the next call.
        const ssize_t got = ::recv(m_fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0)
            break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

std::vector<std::uint8_t> PlainTcp::ReceiveEncapsulation(int timeoutMs) {
    std::vector<std::uint8_t> out = Receive(24, timeoutMs);
    if (out.size() < 24)
        return out;
    // The length is little-endian and leaves out the header: bytes 0x10 0x01 mean 272 more. Header
    // and body each get the full timeoutMs.
    const std::size_t length = std::size_t(out[2] | (out[3] << 8));
    const std::vector<std::uint8_t> body = Receive(length, timeoutMs);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool PlainTcp::WaitClosed(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
        return false;
    std::uint8_t byte;
    const ssize_t n = ::recv(m_fd, &byte, 1, 0);
    // recv gives 0 when the peer has closed in order; a reset wakes poll as well and shows as
    // ECONNRESET.
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

bool PlainTcp::Refused(const std::string& address, unsigned short port) {
    int error = 0;
    const int fd = connectTo(address, port, &error);
    if (fd >= 0)
        ::close(fd);
    // Other failures, such as an unreachable host, do not count as refused.
    return fd < 0 && error == ECONNREFUSED;
}
