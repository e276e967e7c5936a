// Load generator for the BOOTP server: broadcasts BOOTREQUESTs from a set of bound MACs
// (and a share of unbound ones) on port 68 and matches the replies by chaddr. Run it in a
// network namespace joined to the server's by a veth pair (see bench/load-netns.sh); it
// never sends anywhere but the limited broadcast of the interface it is tied to.
//
//   tarnwick_load --write-bindings FILE --bindings N        writes the server's plan
//   tarnwick_load --interface IF --bindings N [--unbound-share F] [--dhcp 1]
//                 (--window W | --rate R) --duration S [--max-requests M] [--server-pid P]
//
// Prints requests sent, bound replies per second, loss, latency percentiles, replies to
// unbound MACs (must be 0) and, with --server-pid, the server's CPU time per reply. With
// --dhcp 1 every request is a DHCPDISCOVER (as ISC's client sends it, with a parameter list)
// and a bound reply counts only when it is a DHCPOFFER.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <time.h>
#include <vector>

namespace {

using Clock = std::int64_t; // nanoseconds, monotonic

Clock now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Clock(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Bound MACs are 02-54-57-xx-xx-xx with the binding's number; unbound ones 02-55-57-...
void macOf(int number, bool bound, std::uint8_t* mac) {
    mac[0] = 0x02;
    mac[1] = bound ? 0x54 : 0x55;
    mac[2] = 0x57;
    mac[3] = std::uint8_t(number >> 16);
    mac[4] = std::uint8_t(number >> 8);
    mac[5] = std::uint8_t(number);
}

int writeBindings(const char* path, int n) {
    std::FILE* f = std::fopen(path, "w");
    if (!f) {
        std::perror(path);
        return 1;
    }
    std::fprintf(f, "mac,ip,mask,gateway\n");
    for (int i = 0; i < n; ++i) {
        std::uint8_t m[6];
        macOf(i, true, m);
        std::fprintf(f, "%02X-%02X-%02X-%02X-%02X-%02X,10.%d.%d.%d,255.0.0.0,10.0.0.1\n", m[0],
                     m[1], m[2], m[3], m[4], m[5], 100 + (i >> 16), (i >> 8) & 255, i & 255);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

// A process's CPU time so far: in user space and in the kernel.
struct CpuTime {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
};

CpuTime cpuSeconds(int pid) {
    if (pid <= 0)
        return {};
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return {};
    // Fields after the command name: state is field 3, utime 14, stime 15.
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (fields.size() < 13)
        return {};
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return {std::stod(fields[11]) / ticks, std::stod(fields[12]) / ticks};
}

struct Options {
    const char* interface = nullptr;
    int bindings = 1000;
    double unboundShare = 0.1;
    int window = 0;
    double rate = 0;
    double duration = 10;
    long maxRequests = 10000000;
    int serverPid = 0;
    double timeout = 0.2; // a bound request unanswered this long counts as lost
    bool dhcp = false;
};

struct Stats {
    long sentBound = 0;
    long sentUnbound = 0;
    long replies = 0;
    long lost = 0;
    long unboundReplies = 0;
    long unmatched = 0;
    std::vector<double> latencyUs;
};

class Generator {
public:
    Generator(const Options& o, int fd) : m_o(o), m_fd(fd), m_sentAt(o.bindings, 0) {
        m_request.assign(300, 0);
        m_request[0] = 1; // BOOTREQUEST
        m_request[1] = 1; // Ethernet
        m_request[2] = 6;
        if (o.dhcp) {
            // Magic cookie, DHCPDISCOVER, a parameter request list, End.
            const std::uint8_t options[] = {99, 130, 83, 99, 53, 1,  1, 55, 7,  1,  28,
                                            2,  3,   15, 6,  12, 57, 2, 2,  64, 255};
            std::memcpy(&m_request[236], options, sizeof options);
        }
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(67);
        m_to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    }

    Stats Run() {
        const Clock start = now();
        const Clock end = start + Clock(m_o.duration * 1e9);
        const Clock interval = m_o.rate > 0 ? Clock(1e9 / m_o.rate) : 0;
        Clock nextSend = start;
        long sent = 0;
        while (now() < end && sent < m_o.maxRequests) {
            const Clock t = now();
            if (m_o.rate > 0) {
                // Catch up on the schedule, but never in bursts of more than 64.
                for (int burst = 0; burst < 64 && nextSend <= t && sent < m_o.maxRequests;
                     ++burst) {
                    SendOne(t);
                    ++sent;
                    nextSend += interval;
                }
            } else {
                while (m_outstanding < m_o.window && sent < m_o.maxRequests) {
                    SendOne(t);
                    ++sent;
                }
            }
            ExpireOld(t);
            Receive(m_o.rate > 0 ? std::max<Clock>(0, std::min(nextSend - now(), Clock(1000000)))
                                 : Clock(1000000));
        }
        // Let the last replies come in.
        const Clock drainEnd = now() + Clock(m_o.timeout * 1e9);
        while (m_outstanding > 0 && now() < drainEnd)
            Receive(Clock(1000000));
        ExpireOld(now() + Clock(m_o.timeout * 1e9) + 1);
        m_stats.lost += 0;
        m_elapsed = double(now() - start) / 1e9;
        return m_stats;
    }
    double elapsed() const { return m_elapsed; }

private:
    void SendOne(Clock t) {
        // Every (1/share)th request comes from an unbound MAC.
        const bool unbound =
            m_o.unboundShare > 0 &&
            double(m_stats.sentUnbound + 1) <=
                m_o.unboundShare * double(m_stats.sentBound + m_stats.sentUnbound + 1);
        if (unbound) {
            macOf(int(m_stats.sentUnbound % 100000), false, &m_request[28]);
            Send();
            ++m_stats.sentUnbound;
            return;
        }
        // The next bound MAC that has no request outstanding.
        for (int tries = 0; tries < m_o.bindings; ++tries) {
            m_next = (m_next + 1) % m_o.bindings;
            if (m_sentAt[m_next] == 0)
                break;
        }
        if (m_sentAt[m_next] != 0) {
            // All outstanding (rate mode at a small table): the oldest is overtaken, lost.
            ++m_stats.lost;
            --m_outstanding;
        }
        macOf(m_next, true, &m_request[28]);
        const std::uint32_t xid = std::uint32_t(m_stats.sentBound);
        std::memcpy(&m_request[4], &xid, 4);
        Send();
        m_sentAt[m_next] = t;
        ++m_outstanding;
        ++m_stats.sentBound;
    }

    void Send() {
        while (sendto(m_fd, m_request.data(), m_request.size(), 0,
                      reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to) < 0) {
            if (errno != ENOBUFS && errno != EAGAIN && errno != EINTR) {
                std::perror("sendto");
                std::exit(2);
            }
            usleep(50);
        }
    }

    void ExpireOld(Clock t) {
        // A full pass is cheap at these table sizes; done at most every 10 ms.
        if (t - m_lastExpiry < 10000000)
            return;
        m_lastExpiry = t;
        const Clock limit = Clock(m_o.timeout * 1e9);
        for (Clock& sentAt : m_sentAt)
            if (sentAt != 0 && t - sentAt > limit) {
                sentAt = 0;
                ++m_stats.lost;
                --m_outstanding;
            }
    }

    void Receive(Clock waitNs) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, int(waitNs / 1000000)) <= 0)
            return;
        std::uint8_t buffer[1500];
        for (;;) {
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0)
                return;
            const Clock t = now();
            if (n < 34 || buffer[0] != 2)
                continue;
            const std::uint8_t* mac = buffer + 28;
            const int number = (mac[3] << 16) | (mac[4] << 8) | mac[5];
            if (mac[0] != 0x02 || mac[2] != 0x57) {
                ++m_stats.unmatched;
            } else if (mac[1] == 0x55) {
                ++m_stats.unboundReplies;
            } else if (mac[1] != 0x54 || number >= m_o.bindings || m_sentAt[number] == 0) {
                ++m_stats.unmatched; // late, after it was counted lost
            } else if (m_o.dhcp && (n < 243 || buffer[240] != 53 || buffer[242] != 2)) {
                ++m_stats.unmatched; // not an OFFER
            } else {
                m_stats.latencyUs.push_back(double(t - m_sentAt[number]) / 1000.0);
                m_sentAt[number] = 0;
                --m_outstanding;
                ++m_stats.replies;
            }
        }
    }

    Options m_o;
    int m_fd;
    std::vector<Clock> m_sentAt; // per bound MAC: when its outstanding request left, or 0
    std::vector<std::uint8_t> m_request;
    sockaddr_in m_to{};
    Stats m_stats;
    int m_outstanding = 0;
    int m_next = -1;
    Clock m_lastExpiry = 0;
    double m_elapsed = 0;
};

double percentile(std::vector<double>& v, double p) {
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

int openSocket(const char* interface) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int buffer = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface, socklen_t(std::strlen(interface))) !=
        0) {
        std::perror("SO_BINDTODEVICE");
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(68);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind port 68");
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    const char* bindingsFile = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--write-bindings")
            bindingsFile = v;
        else if (k == "--interface")
            o.interface = v;
        else if (k == "--bindings")
            o.bindings = std::atoi(v);
        else if (k == "--unbound-share")
            o.unboundShare = std::atof(v);
        else if (k == "--window")
            o.window = std::atoi(v);
        else if (k == "--rate")
            o.rate = std::atof(v);
        else if (k == "--duration")
            o.duration = std::atof(v);
        else if (k == "--max-requests")
            o.maxRequests = std::atol(v);
        else if (k == "--server-pid")
            o.serverPid = std::atoi(v);
        else if (k == "--timeout")
            o.timeout = std::atof(v);
        else if (k == "--dhcp")
            o.dhcp = std::atoi(v) != 0;
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (bindingsFile)
        return writeBindings(bindingsFile, o.bindings);
    if (!o.interface || (o.window <= 0) == (o.rate <= 0) || o.bindings <= 0 || o.duration <= 0 ||
        o.duration > 600) {
        std::fprintf(stderr, "usage: tarnwick_load --interface IF --bindings N "
                             "(--window W | --rate R) --duration S (at most 600)\n");
        return 2;
    }
    const int fd = openSocket(o.interface);
    if (fd < 0)
        return 2;

    const CpuTime cpuBefore = cpuSeconds(o.serverPid);
    Generator generator(o, fd);
    Stats s = generator.Run();
    const CpuTime cpuAfter = cpuSeconds(o.serverPid);
    const double seconds = generator.elapsed();
    const double lossPct =
        s.sentBound ? 100.0 * double(s.sentBound - s.replies) / double(s.sentBound) : 0;
    std::printf("mode=%s requests=%s bindings=%d requests=%ld (bound %ld, unbound %ld) "
                "seconds=%.2f\n",
                o.rate > 0 ? "rate" : "window", o.dhcp ? "dhcp-discover" : "bootp", o.bindings,
                s.sentBound + s.sentUnbound, s.sentBound, s.sentUnbound, seconds);
    std::printf("offered=%.0f/s bound_replies=%ld bound_replies_per_s=%.0f loss=%.3f%% "
                "unbound_replies=%ld unmatched=%ld\n",
                double(s.sentBound + s.sentUnbound) / seconds, s.replies,
                double(s.replies) / seconds, lossPct, s.unboundReplies, s.unmatched);
    std::printf("latency_us p50=%.1f p90=%.1f p99=%.1f max=%.1f\n", percentile(s.latencyUs, 50),
                percentile(s.latencyUs, 90), percentile(s.latencyUs, 99),
                percentile(s.latencyUs, 100));
    if (o.serverPid > 0 && s.replies > 0) {
        const double perReply = 1e6 / double(s.replies);
        std::printf("server_cpu_s=%.2f server_cpu_us_per_reply=%.2f user_us_per_reply=%.2f "
                    "system_us_per_reply=%.2f\n",
                    cpuAfter.total() - cpuBefore.total(),
                    (cpuAfter.total() - cpuBefore.total()) * perReply,
                    (cpuAfter.user - cpuBefore.user) * perReply,
                    (cpuAfter.system - cpuBefore.system) * perReply);
    }
    close(fd);
    return s.unboundReplies == 0 ? 0 : 1;
}
