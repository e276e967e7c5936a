#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

// A TCP peer of the test's own on a loopback port, on a thread of its own, serving each
// connection on a thread of its own until the peer closes or the server is destroyed.
struct sockaddr_in;

// A TCP socket listening on a free loopback port with this backlog; bound gets its address.
int ListenOnLoopback(int backlog, sockaddr_in* bound);

class ScriptedTcpServer {
public:
    // Serves one accepted connection; returns when it is done with it.
    using Serve = std::function<void(int fd)>;

    explicit ScriptedTcpServer(Serve serve);
    ~ScriptedTcpServer();
    ScriptedTcpServer(const ScriptedTcpServer&) = delete;
    ScriptedTcpServer& operator=(const ScriptedTcpServer&) = delete;

    unsigned short port() const { return m_port; }
    int connections() const { return m_connections; }
    // Reads exactly n bytes; false when the peer closes first or the server stops.
    bool ReadExactly(int fd, std::uint8_t* out, std::size_t n) const;
    // Waits (on the peer's thread) until the client ends the connection: true when it did
    // within the time. Reading drains whatever the client still sends, such as the request.
    static bool WaitForClose(int fd, int timeoutMs);

private:
    void Run();
    Serve m_serve;
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};
