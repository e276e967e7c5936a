// The floor for the load benchmark: a BOOTP server with nothing but libc. It reads the plan
// that tarnwick_load --write-bindings writes, keeps the bindings in an array that it scans
// from the start for each request, and answers a bound BOOTREQUEST with the 300-byte
// BOOTREPLY the real server sends (the binding's address, the requester's chaddr, the vendor
// area's magic cookie, mask and router), broadcast to port 68 through the interface the
// request came in on. A DHCPDISCOVER from a bound device gets an OFFER, so the --dhcp runs
// compare too. Anything else is not answered.
//
//   bare_bootp_server --bindings FILE
//
// Says "answering requests" on stderr once the socket is open; runs until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Binding {
    std::uint8_t mac[6];
    std::uint32_t ip, mask, gateway; // host order
};

constexpr int kMaxBindings = 1 << 20;
constexpr std::size_t kReplySize = 300;
constexpr std::size_t kVendOffset = 236;
constexpr std::uint8_t kCookie[4] = {99, 130, 83, 99};

Binding* g_bindings = nullptr;
int g_count = 0;

bool parseAddress(const char* text, std::uint32_t* out) {
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1)
        return false;
    *out = ntohl(a.s_addr);
    return true;
}

// One "MAC,ip,mask,gateway" line a binding; the header line and anything unreadable are
// skipped. Lines longer than the buffer are cut, which leaves them unreadable.
int readPlan(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        std::perror(path);
        return -1;
    }
    g_bindings = static_cast<Binding*>(std::calloc(kMaxBindings, sizeof(Binding)));
    if (!g_bindings) {
        std::fclose(f);
        return -1;
    }
    char line[256];
    while (g_count < kMaxBindings && std::fgets(line, sizeof line, f)) {
        unsigned m[6];
        char ip[64], mask[64], gateway[64];
        if (std::sscanf(line, "%2x-%2x-%2x-%2x-%2x-%2x,%63[^,],%63[^,],%63[^,\r\n]", &m[0], &m[1],
                        &m[2], &m[3], &m[4], &m[5], ip, mask, gateway) != 9)
            continue;
        Binding& b = g_bindings[g_count];
        for (int i = 0; i < 6; ++i)
            b.mac[i] = std::uint8_t(m[i]);
        if (parseAddress(ip, &b.ip) && parseAddress(mask, &b.mask) &&
            parseAddress(gateway, &b.gateway))
            ++g_count;
    }
    std::fclose(f);
    return g_count;
}

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// The DHCP message type of a request, or 0 for plain BOOTP; the options are walked within
// the datagram only.
int dhcpType(const std::uint8_t* d, std::size_t n) {
    if (n < kVendOffset + 4 || std::memcmp(d + kVendOffset, kCookie, 4) != 0)
        return 0;
    for (std::size_t i = kVendOffset + 4; i < n;) {
        const std::uint8_t code = d[i];
        if (code == 255)
            break;
        if (code == 0) {
            ++i;
            continue;
        }
        if (i + 1 >= n || i + 2 + d[i + 1] > n)
            break;
        if (code == 53 && d[i + 1] == 1)
            return d[i + 2];
        i += 2 + d[i + 1];
    }
    return 0;
}

std::uint8_t* option(std::uint8_t* p, std::uint8_t code, std::uint32_t value) {
    p[0] = code;
    p[1] = 4;
    put32(p + 2, value);
    return p + 6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--bindings") != 0) {
        std::fprintf(stderr, "usage: %s --bindings FILE\n", argv[0]);
        return 2;
    }
    if (readPlan(argv[2]) < 0)
        return 1;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(67);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        std::perror("port 67");
        return 1;
    }
    std::fprintf(stderr, "%d bindings, answering requests\n", g_count);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(68);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    std::uint8_t request[1500];
    std::uint8_t reply[kReplySize];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    for (;;) {
        iovec in{request, sizeof request};
        msghdr msg{};
        msg.msg_iov = &in;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &msg, 0);
        if (n < 240 || request[0] != 1 || request[1] != 1 || request[2] != 6)
            continue;
        int interfaceIndex = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                interfaceIndex = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c))->ipi_ifindex;
        const Binding* found = nullptr;
        for (int i = 0; i < g_count && !found; ++i)
            if (std::memcmp(g_bindings[i].mac, request + 28, 6) == 0)
                found = &g_bindings[i];
        if (!found)
            continue;
        const int type = dhcpType(request, std::size_t(n));
        if (type != 0 && type != 1) // only a DISCOVER among the DHCP messages
            continue;

        std::memset(reply, 0, sizeof reply);
        reply[0] = 2;
        reply[1] = 1;
        reply[2] = 6;
        std::memcpy(reply + 4, request + 4, 4);   // xid
        std::memcpy(reply + 10, request + 10, 2); // flags
        put32(reply + 16, found->ip);
        std::memcpy(reply + 24, request + 24, 4); // giaddr
        std::memcpy(reply + 28, request + 28, 16);
        std::uint8_t* p = reply + kVendOffset;
        std::memcpy(p, kCookie, 4);
        p += 4;
        if (type == 1) {
            const std::uint8_t offer[] = {53, 1, 2};
            std::memcpy(p, offer, sizeof offer);
            p = option(p + sizeof offer, 54, 0x0A5A0001u); // 10.90.0.1, the bench's server
            p = option(p, 51, 86400);
        }
        p = option(p, 1, found->mask);
        p = option(p, 3, found->gateway);
        *p = 255;

        iovec out{reply, sizeof reply};
        msghdr send{};
        send.msg_name = &to;
        send.msg_namelen = sizeof to;
        send.msg_iov = &out;
        send.msg_iovlen = 1;
        alignas(cmsghdr) char sendControl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        if (interfaceIndex > 0) {
            send.msg_control = sendControl;
            send.msg_controllen = sizeof sendControl;
            cmsghdr* c = CMSG_FIRSTHDR(&send);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            info.ipi_ifindex = interfaceIndex;
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
        }
        sendmsg(fd, &send, 0);
    }
}
