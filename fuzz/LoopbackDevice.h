#pragma once

// The device side of the session fuzz targets: a loopback listener made once, and a device
// that accepts one connection, waits for the client's first bytes, then sends the input back
// in pieces (the first byte sets their size, so that messages arrive split and joined in
// every way) and closes.
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace loopbackdevice {

inline void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

inline int& listener() {
    static int fd = -1;
    return fd;
}

// Listens on a free loopback port and gives it.
inline quint16 Listen() {
    int& fd = listener();
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    check(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    check(::listen(fd, 4) == 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Takes what the client sent so far off the wire without waiting for more.
inline void Drain(int fd) {
    std::uint8_t sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

inline void Serve(const std::uint8_t* data, std::size_t size) {
    pollfd p{listener(), POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0)
        return;
    const int fd = ::accept4(listener(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The client speaks first; the device answers once it has heard something.
    pollfd r{fd, POLLIN, 0};
    ::poll(&r, 1, 2000);
    const std::size_t piece = size == 0 ? 1 : std::size_t(data[0]) * 16 + 1;
    if (size > 0) {
        ++data;
        --size;
    }
    for (std::size_t at = 0; at < size; at += piece) {
        Drain(fd);
        if (::send(fd, data + at, std::min(piece, size - at), MSG_NOSIGNAL) < 0)
            break;
        if (piece < 64)
            std::this_thread::yield();
    }
    Drain(fd);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

} // namespace loopbackdevice
