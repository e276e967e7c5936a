/*
 * Accepts loopback connections on one thread and runs the serve function for each on another. Run
 * and ReadExactly look at a shared stop flag between polls of 20 ms. The destructor sets it and
 * returns only when the threads have ended.
 */
#include "support/ScriptedTcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

int ListenOnLoopback(int backlog, sockaddr_in* bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // The port stays 0, so bind picks a free one and getsockname reads it back.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *bound = a;
    return fd;
}

ScriptedTcpServer::ScriptedTcpServer(Serve serve) : m_serve(std::move(serve)) {
    sockaddr_in a{};
    m_listen = ListenOnLoopback(8, &a);
    m_port = ntohs(a.sin_port);
    // Started last, since Run uses m_listen.
    m_thread = std::thread([this] { Run(); });
}

ScriptedTcpServer::~ScriptedTcpServer() {
    m_stop = true;
    // Run joins the connection threads before it ends, so a serve function that keeps running
    // holds this up.
    m_thread.join();
    ::close(m_listen);
}

void ScriptedTcpServer::Run() {
    std::vector<std::thread> served;
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        served.emplace_back([this, fd] {
            m_serve(fd);
            ::close(fd);
        });
    }
    for (std::thread& t : served)
        t.join();
}

bool ScriptedTcpServer::ReadExactly(int fd, std::uint8_t* out, std::size_t n) const {
    std::size_t got = 0;
    while (got < n && !m_stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0)
            return false;
        got += std::size_t(r);
    }
    // A stop gives false unless all the bytes were already in; n of 0 gives true without a read.
    return got == n;
}

bool ScriptedTcpServer::WaitForClose(int fd, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        std::uint8_t sink[512];
        // 0 is an orderly close, below 0 an error such as a reset; both count as closed.
        if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0)
            return true;
    }
    return false;
}
