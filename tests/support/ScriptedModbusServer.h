#pragma once

#include "support/ScriptedTcpServer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// A Modbus TCP peer of the test's own on a loopback port, on a thread of its own: it frames
// each request by its MBAP length and hands it to a script that writes whatever answer the
// test needs (split, late, wrong, none), byte by byte if it likes.
class ScriptedModbusServer {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Called for every request with the connection's socket and the whole request frame.
    using Script = std::function<void(int fd, const Bytes& request)>;

    explicit ScriptedModbusServer(Script script);

    unsigned short port() const { return m_server.port(); }
    int requests() const { return m_requests; }
    int connections() const { return m_server.connections(); }

    // Helpers for scripts.
    static void Write(int fd, const Bytes& bytes);
    // The normal answer to a read of n registers with these values, echoing the request's
    // transaction identifier.
    static Bytes ReadAnswer(const Bytes& request, const std::vector<std::uint16_t>& values);
    // The echo that answers a write or a diagnostics request.
    static Bytes Echo(const Bytes& request);

private:
    void Serve(int fd);
    Script m_script;
    std::atomic<int> m_requests{0};
    ScriptedTcpServer m_server; // last: its threads use the members above
};
