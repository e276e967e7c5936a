/*
 * Plays a BOOTP client on loopback so that a benchmark can measure how long answers stay away
 * while its own thread is busy. The constructor opens and binds the socket, so the port is known
 * before any server is set up; Start then hands that socket to a worker thread which sends
 * requests and stores arrival times. Replies reads those times under the mutex and may be called
 * while the worker runs.
 */
#pragma once

// What the benchmarks that watch BOOTP answers while something else runs share: loopback
// addresses, and a bound device on a thread of its own that asks every 10 ms over loopback.
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace benchloopback {

using Clock = std::chrono::steady_clock;

inline sockaddr_in loopback(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

inline quint16 localPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A bound device that sends a BOOTREQUEST every 10 ms and notes when each reply comes.
class AskingBootpDevice {
public:
    static constexpr std::uint8_t kMac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

    AskingBootpDevice() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the kernel pick a free port, which localPort reads back.
        const sockaddr_in a = loopback(0);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        m_port = localPort(m_fd);
    }
    ~AskingBootpDevice() {
        // The worker must be joined before its socket is closed and its members go.
        Stop();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }

    void Start(quint16 serverPort) {
        m_thread = std::thread([this, serverPort] { Run(serverPort); });
    }
    void Stop() {
        // The flag is never cleared, so an object serves one Start; calling Stop again is
        // harmless.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The longest time between from and to with no reply coming, and how many came.
    std::pair<double, int> Replies(Clock::time_point from, Clock::time_point to) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Clock::time_point last = from;
        Clock::duration gap{};
        int count = 0;
        for (Clock::time_point t : m_replies) {
            if (t < from || t > to)
                continue;
            gap = std::max(gap, t - last);
            last = t;
            ++count;
        }
        // The stretch after the last reply counts too: replies at 10, 20 and 45 ms in a 0 to 50
        // window give 25 and 3, and no replies give 50 and 0.
        gap = std::max(gap, to - last);
        return {std::chrono::duration<double, std::milli>(gap).count(), count};
    }
    double LargestGapMs(Clock::time_point from, Clock::time_point to) {
        return Replies(from, to).first;
    }

private:
    void Run(quint16 serverPort) {
        std::vector<std::uint8_t> request(300, 0);
        request[0] = 1; // BOOTREQUEST
        request[1] = 1; // Ethernet
        request[2] = 6;
        request[4] = 0x12; // transaction
        std::copy(std::begin(kMac), std::end(kMac), request.begin() + 28);
        const sockaddr_in server = loopback(serverPort);
        Clock::time_point next = Clock::now();
        while (!m_stop) {
            if (Clock::now() >= next) {
                ::sendto(m_fd, request.data(), request.size(), 0,
                         reinterpret_cast<const sockaddr*>(&server), sizeof server);
                // Stepping from the due time, not from now, keeps the average rate: 35 ms late,
                // four passes send one request each to catch up.
                next += std::chrono::milliseconds(10);
            }
            pollfd p{m_fd, POLLIN, 0};
            // The 1 ms timeout bounds how late a due request or a stop is noticed.
            if (::poll(&p, 1, 1) <= 0)
                continue;
            std::uint8_t reply[600];
            if (::recv(m_fd, reply, sizeof reply, 0) > 0 && reply[0] == 2) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_replies.push_back(Clock::now());
            }
        }
    }
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_replies;
    std::thread m_thread;
};

} // namespace benchloopback
