#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A blocking TCP client of the test's own, with time-outs: the peer under test runs on
// another thread, and nothing of the project is involved on this side.
class PlainTcp {
public:
    PlainTcp(const std::string& address, unsigned short port);
    ~PlainTcp();
    PlainTcp(const PlainTcp&) = delete;
    PlainTcp& operator=(const PlainTcp&) = delete;

    bool ok() const { return m_fd >= 0; }
    bool Send(const std::vector<std::uint8_t>& bytes);
    // Exactly n bytes, or fewer when the time runs out or the peer closes.
    std::vector<std::uint8_t> Receive(std::size_t n, int timeoutMs);
    // One encapsulation message: its 24-byte header, then as many bytes as its length says.
    std::vector<std::uint8_t> ReceiveEncapsulation(int timeoutMs);
    // True when the peer closes (or resets) the connection within the time, having sent
    // nothing more; false when bytes arrive or the time runs out with the connection open.
    bool WaitClosed(int timeoutMs);
    // Whether the port refuses a connection right now.
    static bool Refused(const std::string& address, unsigned short port);

private:
    int m_fd = -1;
};
