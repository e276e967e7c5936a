#include "support/ScriptedModbusServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads exactly n bytes unless the peer closes or the server stops.
bool readExactly(int fd, std::uint8_t* out, std::size_t n, const std::atomic<bool>& stop) {
    std::size_t got = 0;
    while (got < n && !stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0)
            return false;
        got += std::size_t(r);
    }
    return got == n;
}

} // namespace

ScriptedModbusServer::ScriptedModbusServer(Script script) : m_script(std::move(script)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listen, 8);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Run(); });
}

ScriptedModbusServer::~ScriptedModbusServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

void ScriptedModbusServer::Run() {
    std::vector<std::thread> served;
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        served.emplace_back([this, fd] { Serve(fd); });
    }
    for (std::thread& t : served)
        t.join();
}

void ScriptedModbusServer::Serve(int fd) {
    for (;;) {
        Bytes request(6);
        if (!readExactly(fd, request.data(), 6, m_stop))
            break;
        const std::size_t length = (std::size_t(request[4]) << 8) | request[5];
        request.resize(6 + length);
        if (!readExactly(fd, request.data() + 6, length, m_stop))
            break;
        ++m_requests;
        m_script(fd, request);
    }
    ::close(fd);
}

void ScriptedModbusServer::Write(int fd, const Bytes& bytes) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

ScriptedModbusServer::Bytes ScriptedModbusServer::ReadAnswer(const Bytes& request,
                                                             const std::vector<std::uint16_t>& values) {
    const std::size_t n = values.size();
    Bytes a = {request[0], request[1], 0, 0, 0, std::uint8_t(3 + 2 * n), request[6], 0x04,
               std::uint8_t(2 * n)};
    for (std::uint16_t v : values) {
        a.push_back(std::uint8_t(v >> 8));
        a.push_back(std::uint8_t(v));
    }
    return a;
}

ScriptedModbusServer::Bytes ScriptedModbusServer::Echo(const Bytes& request) {
    Bytes a(request.begin(), request.begin() + 12);
    a[4] = 0;
    a[5] = 6;
    return a;
}
