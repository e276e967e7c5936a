/*
 * Checks the host side from two directions: text and bytes as the system delivers them go straight
 * into static parsers, and an adapter table is run over a FakeHostNetwork whose fields the tests
 * change between calls. Control follows one order: ListAdapterNames takes the table, then
 * LoadAdapterParams picks an entry by its position, fills the parameter texts and sets the chosen
 * interface index. The last test carries that choice through CTarnwickModel, where it decides
 * which interfaces a datagram without a request leaves through.
 */
#include "core/CTarnwickModel.h"
#include "net/CHostAdapters.h"
#include "net/CLinuxHostNetwork.h"
#include "net/NetlinkRoute.h"
#include "support/FakeHostNetwork.h"
#include "support/RecordingSender.h"
#include "support/TableRows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace {

using tablerows::Ip;
using tablerows::Mac;

const QString kZeros = "0000000000000000";

// ---- the system's files ----

TEST(LinuxHostNetwork, DefaultGatewaysFromTheRouteTable) {
    // Addresses are hex words printed from a little-endian machine, so the octets read from right
    // to left: 0100A8C0 is C0.A8.00.01, or 192.168.0.1. The last row is cut short and must not
    // disturb the rows before it.
    const QString table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlp2s0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "enp3s0\t00000000\t01010A0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "enp3s0\t00000000\t02010A0A\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"  // lower metric wins
        "enp3s0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n" // on-link, no gateway
        "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
        "tun0\t00000000\t05000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n" // no gateway flag
        "broken\tzz\n";
    const auto gateways = CLinuxHostNetwork::ParseDefaultGateways(table);
    EXPECT_EQ(gateways.value("wlp2s0"), "192.168.0.1");
    EXPECT_EQ(gateways.value("enp3s0"), "10.10.1.2");
    EXPECT_FALSE(gateways.contains("docker0"));
    // This row has a zero destination and a nonzero gateway column, so only its flags rule it out:
    // 0001 lacks the gateway bit 0002 that 0003 has.
    EXPECT_FALSE(gateways.contains("tun0"));
    EXPECT_TRUE(CLinuxHostNetwork::ParseDefaultGateways("").isEmpty());
}

// The kernel's answer to a route lookup is read within its bytes, and only the answer to
// the lookup's own request counts: anything else says nothing of the route.
TEST(LinuxHostNetwork, RouteAnswerIsReadWithinItsBytes) {
    using Bytes = std::vector<std::uint8_t>;
    // Lays out one netlink message as the kernel does: a 16-byte header, then the body. Copying
    // with memcpy avoids writing structs through a byte pointer that may not be aligned for them.
    const auto message = [](std::uint16_t type, std::uint32_t sequence, const void* body,
                            std::size_t size) {
        nlmsghdr header{};
        header.nlmsg_len = std::uint32_t(NLMSG_LENGTH(size));
        header.nlmsg_type = type;
        header.nlmsg_seq = sequence;
        // The length field leaves out the padding while the buffer includes it, so a message
        // appended by join starts on the 4-byte boundary where a reader looks for it.
        Bytes bytes(NLMSG_ALIGN(header.nlmsg_len), 0);
        std::memcpy(bytes.data(), &header, sizeof header);
        std::memcpy(bytes.data() + NLMSG_HDRLEN, body, size);
        return bytes;
    };
    const auto route = [&](unsigned char type, std::uint32_t sequence) {
        rtmsg r{};
        r.rtm_family = AF_INET;
        r.rtm_type = type;
        return message(RTM_NEWROUTE, sequence, &r, sizeof r);
    };
    // The kernel reports a failure as a negative errno, hence the sign change; callers pass the
    // plain positive constant.
    const auto error = [&](int number, std::uint32_t sequence) {
        nlmsgerr e{};
        e.error = -number;
        return message(NLMSG_ERROR, sequence, &e, sizeof e);
    };
    // The first argument is taken by value, so appending changes a copy and not the caller's
    // bytes.
    const auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // On a little-endian machine byte 0 is the low byte of the length. A route message is 16 + 12
    // = 28 bytes, so the header now claims 32 while 28 are there.
    Bytes claimsMore = route(RTN_UNICAST, 7);
    claimsMore[0] += 4;
    Bytes shortBody = route(RTN_UNICAST, 7);
    // Here the length is 20: it fits within the bytes and covers the header, but leaves 4 body
    // bytes where rtmsg needs 12. The type must not be read from such a body.
    shortBody[0] = NLMSG_HDRLEN + 4;
    // Unreachable is reached by two paths, a route of type blackhole and an error reply of
    // ENETUNREACH or EACCES. Unknown is the result for whatever cannot be tied to the route. In
    // the joined case a message with sequence 8 comes first, so the reader has to step over it
    // instead of stopping there.
    const struct {
        const char* what;
        Bytes answer;
        RouteKind kind;
    } cases[] = {
        {"unicast", route(RTN_UNICAST, 7), RouteKind::Unicast},
        {"local", route(RTN_LOCAL, 7), RouteKind::Local},
        {"broadcast", route(RTN_BROADCAST, 7), RouteKind::Broadcast},
        {"multicast", route(RTN_MULTICAST, 7), RouteKind::Multicast},
        {"blackhole", route(RTN_BLACKHOLE, 7), RouteKind::Unreachable},
        {"a route of another kind", route(RTN_NAT, 7), RouteKind::Unknown},
        {"network unreachable", error(ENETUNREACH, 7), RouteKind::Unreachable},
        {"prohibited", error(EACCES, 7), RouteKind::Unreachable},
        {"an error that says nothing of the route", error(ENOBUFS, 7), RouteKind::Unknown},
        {"another request's answer", route(RTN_UNICAST, 8), RouteKind::Unknown},
        {"another's, then ours", join(error(ENETUNREACH, 8), route(RTN_LOCAL, 7)),
         RouteKind::Local},
        {"a length beyond the bytes", claimsMore, RouteKind::Unknown},
        {"a body too short for a route", shortBody, RouteKind::Unknown},
        {"half a header", Bytes(8, 0), RouteKind::Unknown},
        {"nothing", Bytes(), RouteKind::Unknown},
    };
    // 7 is the sequence number of the request being answered; messages built with 8 belong to
    // someone else.
    for (const auto& c : cases)
        EXPECT_EQ(netlinkroute::ReadAnswer(c.answer, 7), c.kind) << c.what;
}

// ResolveNetworkParams works on texts alone, so each row is a full set of inputs: the resolver
// file, the optional upstream list and the host name.
TEST(LinuxHostNetwork, ResolverFiles) {
    struct Case {
        const char* what;
        const char* resolvConf;
        // Holds a value only where an upstream file exists; nullopt stands for its absence, in
        // which case the stub's own address has to be kept.
        std::optional<QString> upstream;
        const char* hostName;
        QStringList dns;
        const char* domain;
    };
    // The domain is the first name of a search line, so "a.example b" gives a.example. With
    // neither a search nor a domain line it is what follows the first dot of the host name:
    // pc.site.example gives site.example, while the host name itself stays whole.
    const Case cases[] = {
        {"plain",
         "# comment\nnameserver 10.0.0.53\nnameserver 10.0.0.54\nsearch a.example b\n",
         std::nullopt,
         "pc",
         {"10.0.0.53", "10.0.0.54"},
         "a.example"},
        {"domain line wins over an earlier search",
         "search s.example\ndomain plant.example\nnameserver\t8.8.8.8\n",
         std::nullopt,
         "pc",
         {"8.8.8.8"},
         "plant.example"},
        {"IPv6 servers are skipped",
         "nameserver fe80::1\nnameserver 1.1.1.1\n",
         std::nullopt,
         "pc",
         {"1.1.1.1"},
         ""},
        {"stub resolver: the upstream list is used",
         "nameserver 127.0.0.53\noptions edns0\nsearch lan\n",
         QString("nameserver 192.168.1.1\nnameserver 192.168.1.2\nsearch lan\n"),
         "pc",
         {"192.168.1.1", "192.168.1.2"},
         "lan"},
        {"stub without upstream file keeps the stub",
         "nameserver 127.0.0.53\n",
         std::nullopt,
         "pc",
         {"127.0.0.53"},
         ""},
        {"no server, domain from the host name",
         "",
         std::nullopt,
         "pc.site.example",
         {},
         "site.example"},
    };
    for (const Case& c : cases) {
        const NetworkParamsInfo info = CLinuxHostNetwork::ResolveNetworkParams(
            QString::fromLatin1(c.resolvConf), c.upstream, QString::fromLatin1(c.hostName));
        EXPECT_EQ(info.m_dnsServers, c.dns) << c.what;
        EXPECT_EQ(info.m_strDomainName, c.domain) << c.what;
        EXPECT_EQ(info.m_strHostName, c.hostName) << c.what;
    }
}

// ---- the table and the choice ----

class HostAdaptersTest : public ::testing::Test {
protected:
    // Must stay declared before adapters, which is initialised from it: members are built in
    // declaration order. Tests change this object later and expect the next call on adapters to
    // see it.
    FakeHostNetwork host;
    CHostAdapters adapters{host};
    HostNetworkParams params;
};

TEST_F(HostAdaptersTest, ChoiceFillsAllSevenFieldsWithTheirDefaults) {
    host.adapters = {
        FakeHostNetwork::adapter("eth0", 2, "192.168.0.5", "255.255.255.0", "192.168.0.1"),
        FakeHostNetwork::adapter("eth1", 3)}; // no IPv4 address, no gateway
    // Both names are longer than their fields. The 70-letter host name is cut to 64 and the
    // 20-letter domain to 16, ending at "p".
    host.params = NetworkParamsInfo{QString(70, 'h'), "abcdefghijklmnopqrst", {"10.0.0.53"}};
    // Listing comes first because the positions given to LoadAdapterParams refer to the table
    // taken here.
    ASSERT_EQ(adapters.ListAdapterNames(), 2);
    EXPECT_EQ(adapters.AdapterNames(), QStringList({"eth0 (192.168.0.5)", "eth1 ()"}));

    adapters.LoadAdapterParams(0, params);
    EXPECT_EQ(params.m_strHostIp, "192.168.0.5");
    EXPECT_EQ(params.m_strHostMask, "255.255.255.0");
    EXPECT_EQ(params.m_strHostGateway, "192.168.0.1");
    EXPECT_EQ(params.m_strDnsServer, "10.0.0.53");
    EXPECT_EQ(params.m_strSecondDns, kZeros) << "one DNS server: the second is sixteen zeros";
    EXPECT_EQ(params.m_strHostName, QString(64, 'h'));
    EXPECT_EQ(params.m_strDomainName, "abcdefghijklmnop");
    // This is the system's interface index, 2, and not the position 0 that was passed in.
    EXPECT_EQ(adapters.ChosenInterfaceIndex(), 2);

    adapters.LoadAdapterParams(1, params);
    EXPECT_EQ(params.m_strHostIp, kZeros);
    EXPECT_EQ(params.m_strHostMask, "255.255.255.0");
    EXPECT_EQ(params.m_strHostGateway, "0.0.0.0");
    EXPECT_EQ(adapters.ChosenInterfaceIndex(), 3);
}

TEST_F(HostAdaptersTest, DnsServersNoneOneTwo) {
    host.adapters = {FakeHostNetwork::adapter("eth0", 2, "10.0.0.2", "255.0.0.0")};
    adapters.ListAdapterNames();
    const std::pair<QStringList, std::pair<QString, QString>> cases[] = {
        {{}, {kZeros, kZeros}},
        {{""}, {kZeros, kZeros}},
        {{"1.1.1.1"}, {"1.1.1.1", kZeros}},
        {{"1.1.1.1", "8.8.8.8", "9.9.9.9"}, {"1.1.1.1", "8.8.8.8"}},
    };
    for (const auto& [dns, expected] : cases) {
        // The table was listed once, before the loop. The new servers still show up because the
        // resolver data is read again on each load.
        host.params->m_dnsServers = dns;
        adapters.LoadAdapterParams(0, params);
        EXPECT_EQ(params.m_strDnsServer, expected.first) << dns.join(',').toStdString();
        EXPECT_EQ(params.m_strSecondDns, expected.second) << dns.join(',').toStdString();
    }
}

TEST_F(HostAdaptersTest, UnreadableParametersEmptyTheFourNetworkFields) {
    host.adapters = {FakeHostNetwork::adapter("eth0", 2, "10.0.0.2", "255.0.0.0")};
    // nullopt makes the fake report that the network parameters cannot be read. The adapter's own
    // address is a separate source and still arrives.
    host.params = std::nullopt;
    adapters.ListAdapterNames();
    // Seeded so that the check below proves the field is cleared, and not merely left at its
    // initial value.
    params.m_strHostName = "stale";
    adapters.LoadAdapterParams(0, params);
    EXPECT_EQ(params.m_strHostIp, "10.0.0.2");
    EXPECT_TRUE(params.m_strDnsServer.isEmpty() && params.m_strSecondDns.isEmpty() &&
                params.m_strHostName.isEmpty() && params.m_strDomainName.isEmpty());
}

TEST_F(HostAdaptersTest, AdapterGoneOrPositionOutsideTheTableGivesEmptyAddressTexts) {
    host.adapters = {FakeHostNetwork::adapter("eth0", 2, "10.0.0.2", "255.0.0.0"),
                     FakeHostNetwork::adapter("eth1", 3, "10.1.0.2", "255.0.0.0")};
    adapters.ListAdapterNames();
    // eth0 is unplugged after start-up: the second entry must still mean eth1.
    host.adapters.erase(host.adapters.begin());
    // eth1 is now at position 0 of the live list but keeps position 1 in the listed table.
    // Indexing the live list with 1 would run past its end.
    adapters.LoadAdapterParams(1, params);
    EXPECT_EQ(params.m_strHostIp, "10.1.0.2");
    // eth0 still has its table entry but no live adapter. The texts that eth1 just wrote into
    // params must be emptied, or they would pass for eth0's.
    adapters.LoadAdapterParams(0, params);
    EXPECT_TRUE(params.m_strHostIp.isEmpty() && params.m_strHostMask.isEmpty() &&
                params.m_strHostGateway.isEmpty());
    // Zero means that no interface is chosen.
    EXPECT_EQ(adapters.ChosenInterfaceIndex(), 0);
    EXPECT_EQ(params.m_strHostName, "bench") << "the resolver fields are still filled";
    // The table has two entries, so 7 lies outside it and must be caught before it is used as an
    // index.
    adapters.LoadAdapterParams(7, params);
    EXPECT_TRUE(params.m_strHostIp.isEmpty());
}

TEST_F(HostAdaptersTest, MoreThanTenAdaptersAreAllKept) {
    for (int i = 0; i < 14; ++i)
        host.adapters.push_back(FakeHostNetwork::adapter(QString("veth%1").arg(i), 10 + i,
                                                         QString("10.0.%1.1").arg(i), "255.0.0.0"));
    // Asserted, not expected, because the load below uses the last position, 13, which exists only
    // if all 14 were kept.
    ASSERT_EQ(adapters.ListAdapterNames(), 14);
    adapters.LoadAdapterParams(13, params);
    EXPECT_EQ(params.m_strHostIp, "10.0.13.1");
}

// ---- which interfaces an unsolicited datagram leaves through ----

TEST(UnsolicitedSends, ChosenAdapterElseEveryUpBroadcastInterface) {
    // Declared before the model, which is given its address and so must not outlive it.
    FakeHostNetwork host;
    host.adapters = {FakeHostNetwork::adapter("eth0", 2, "10.0.0.2", "255.0.0.0"),
                     FakeHostNetwork::adapter("eth1", 3, "10.1.0.2", "255.0.0.0"),
                     FakeHostNetwork::adapter("wg0", 4, "10.2.0.2", "255.0.0.0"),
                     FakeHostNetwork::adapter("eth2", 5), // no address
                     FakeHostNetwork::adapter("eth3", 6, "10.3.0.2", "255.0.0.0")};
    // wg0 loses broadcast and eth3 is down, while eth2 has no address. That leaves eth0 and eth1,
    // indexes 2 and 3.
    host.adapters[2].m_bBroadcast = false;
    host.adapters[4].m_bUp = false;
    CTarnwickModel model(&host);
    RecordingSender sender;
    model.SetSender(&sender);
    model.ListAdapterNames();

    // No adapter has been chosen yet, so the reset goes out once on each remaining interface, in
    // table order.
    model.SendReset(MacAddress({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[0].interfaceIndex, 2);
    EXPECT_EQ(sender.sent[1].interfaceIndex, 3);

    sender.sent.clear();
    // Position 1 is eth1. From here on an unsolicited send uses interface 3 alone.
    model.LoadAdapterParams(1);
    model.SendBoundReply(Ip("10.1.0.9"), Mac("00-01-02-03-04-05"), Ip("255.0.0.0"), Ip(""),
                         4046586826u);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].interfaceIndex, 3);
    EXPECT_EQ(sender.sent[0].message.bytes[20], 10) << "siaddr is the chosen adapter's address";
    EXPECT_EQ(sender.sent[0].message.bytes[21], 1);

    sender.sent.clear();
    // Interface 9 is not in the table and eth1 is still chosen, so an interface passed by the
    // caller takes precedence over both.
    model.SendAssignedReply(Ip("10.1.0.9"), Mac("00-01-02-03-04-05"), 7,
                            9); // a request's interface
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].interfaceIndex, 9);
}

} // namespace
