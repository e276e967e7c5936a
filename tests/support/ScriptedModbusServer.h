#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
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
    ~ScriptedModbusServer();
    ScriptedModbusServer(const ScriptedModbusServer&) = delete;
    ScriptedModbusServer& operator=(const ScriptedModbusServer&) = delete;

    unsigned short port() const { return m_port; }
    int requests() const { return m_requests; }
    int connections() const { return m_connections; }

    // Helpers for scripts.
    static void Write(int fd, const Bytes& bytes);
    // The normal answer to a read of n registers with these values, echoing the request's
    // transaction identifier.
    static Bytes ReadAnswer(const Bytes& request, const std::vector<std::uint16_t>& values);
    // The echo that answers a write or a diagnostics request.
    static Bytes Echo(const Bytes& request);

private:
    void Run();
    void Serve(int fd);
    Script m_script;
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};
