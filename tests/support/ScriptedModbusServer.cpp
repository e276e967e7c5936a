/*
 * Cuts each connection's byte stream into request frames and hands them in turn to the test's
 * script, which writes any answer itself.
 */
#include "support/ScriptedModbusServer.h"

#include <sys/socket.h>

ScriptedModbusServer::ScriptedModbusServer(Script script)
    : m_script(std::move(script)), m_server([this](int fd) { Serve(fd); }) {}

void ScriptedModbusServer::Serve(int fd) {
    for (;;) {
        Bytes request(6);
        if (!m_server.ReadExactly(fd, request.data(), 6))
            return;
        // The length counts the bytes after itself, high byte first: 0x00 0x06 gives 6, a frame of
        // 12.
        const std::size_t length = (std::size_t(request[4]) << 8) | request[5];
        request.resize(6 + length);
        if (!m_server.ReadExactly(fd, request.data() + 6, length))
            return;
        ++m_requests;
        m_script(fd, request);
    }
}

void ScriptedModbusServer::Write(int fd, const Bytes& bytes) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

ScriptedModbusServer::Bytes
ScriptedModbusServer::ReadAnswer(const Bytes& request, const std::vector<std::uint16_t>& values) {
    const std::size_t n = values.size();
    // Two values give a length of 7 and a byte count of 4.
    Bytes a = {request[0], request[1],         0, 0, 0, std::uint8_t(3 + 2 * n), request[6],
               0x04,       std::uint8_t(2 * n)};
    for (std::uint16_t v : values) {
        a.push_back(std::uint8_t(v >> 8));
        a.push_back(std::uint8_t(v));
    }
    return a;
}

ScriptedModbusServer::Bytes ScriptedModbusServer::Echo(const Bytes& request) {
    // Needs 12 bytes of request; any beyond are dropped, hence the length of 6.
    Bytes a(request.begin(), request.begin() + 12);
    a[4] = 0;
    a[5] = 6;
    return a;
}
