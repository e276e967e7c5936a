/*
 * Checks the host network source against a real kernel, in network namespaces built by each test,
 * so the machine's own interfaces and routes play no part. The first test follows values from the
 * kernel and a resolver file through the model's adapter list and host parameters into the bytes
 * of a reply. The second asks the source for routing decisions directly. Both set up links and
 * routes first and enter the namespace before they query. Where namespaces cannot be created, both
 * are skipped.
 */
#include "core/CTarnwickModel.h"
#include "net/CLinuxHostNetwork.h"
#include "net/NetlinkRoute.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "wire/BootpMessage.h"

#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

// The adapter list and parameters read from a real kernel: a namespace with one veth
// interface of a known address, prefix and default route.
TEST(NetnsHostAdapters, ListsTheInterfaceAndLoadsItsAddressMaskAndGateway) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    const NetnsPair net({"host", "twh0", "10.66.1.5/23"}, {"peer", "twp0"});
    ASSERT_TRUE(net.ok()) << net.error();
    const NetNamespace& host = net.host();
    ASSERT_TRUE(host.Ip("route add default via 10.66.0.1 dev twh0"));
    // Switched off and without an address: not offered. Up without an address: offered.
    ASSERT_TRUE(host.Ip("link add twoff0 type veth peer name twoff1"));
    ASSERT_TRUE(host.Ip("link add twup0 type veth peer name twup1"));
    // Only this end goes up; its peer stays down, so twup0 has no carrier and must be listed all
    // the same.
    ASSERT_TRUE(host.Ip("link set twup0 up"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::ofstream(dir.filePath("resolv.conf").toStdString())
        << "nameserver 10.66.0.53\nnameserver 10.66.0.54\ndomain cell7.example\n";
    CLinuxHostNetwork::Paths paths;
    paths.m_strResolvConf = dir.filePath("resolv.conf");
    // Names a file that does not exist, so the machine's own upstream resolver file cannot supply
    // the servers.
    paths.m_strUpstreamResolvConf = dir.filePath("absent");
    CLinuxHostNetwork source(paths);

    // Declared after the pair, so the thread leaves the namespace before the pair is destroyed.
    NetnsScope in(host);
    ASSERT_TRUE(in.ok());
    CTarnwickModel model(&source);
    // Left out are loopback, twup1 and both twoff ends.
    ASSERT_EQ(model.ListAdapterNames(), 2);
    EXPECT_EQ(model.adapters().AdapterNames(),
              QStringList({"twh0 (10.66.1.5)", "twup0 (no IPv4 address)"}));
    model.LoadAdapterParams(0);
    const HostNetworkParams& p = model.hostParams();
    EXPECT_EQ(p.m_strHostIp, "10.66.1.5");
    EXPECT_EQ(p.m_strHostMask, "255.255.254.0");
    EXPECT_EQ(p.m_strHostGateway, "10.66.0.1");
    EXPECT_EQ(p.m_strDnsServer, "10.66.0.53");
    EXPECT_EQ(p.m_strSecondDns, "10.66.0.54");
    EXPECT_EQ(p.m_strDomainName, "cell7.example");
    // A network namespace keeps the machine's name, so the expected text is read at run time, cut
    // to the 64 bytes of the reply's server name field.
    const QString hostName = QSysInfo::machineHostName().left(64);
    EXPECT_EQ(p.m_strHostName, hostName);

    BootpMessage m;
    BuildAssignedReply(m, Ipv4Address({10, 66, 1, 77}),
                       MacAddress({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), 1, p.ServerInfo());
    const auto& b = m.bytes;
    EXPECT_EQ(std::vector<int>(b.begin() + 20, b.begin() + 24), std::vector<int>({10, 66, 1, 5}));
    EXPECT_EQ(std::vector<int>(b.begin() + 24, b.begin() + 28), std::vector<int>({10, 66, 0, 1}));
    // Options start at 240, after the four-byte cookie: mask value at 242, gateway option at 246,
    // DNS option at 252 with its two addresses from 254.
    EXPECT_EQ(std::vector<int>(b.begin() + 242, b.begin() + 246),
              std::vector<int>({255, 255, 254, 0}));
    EXPECT_EQ(std::vector<int>(b.begin() + 254, b.begin() + 262),
              std::vector<int>({10, 66, 0, 53, 10, 66, 0, 54}));
    EXPECT_EQ(std::string(b.begin() + 44, b.begin() + 44 + hostName.size()),
              hostName.toStdString());
    EXPECT_EQ(b[262], 15);
    EXPECT_EQ(b[263], 13);
    EXPECT_EQ(std::string(b.begin() + 264, b.begin() + 277), "cell7.example");
    EXPECT_EQ(b[277], 255);
}

// The kernel's routing decision, as the relay check asks it: the namespace's own addresses
// (the second one and loopback too), its networks' broadcast addresses, a route through a
// gateway, the routes that refuse, and an address it has no route to until it has a default
// route.
TEST(NetnsHostAdapters, RoutesAreTheKernelsOwnDecision) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    const NetnsPair net({"rthost", "twr0", "10.67.0.5/24"}, {"rtpeer", "twq0"});
    ASSERT_TRUE(net.ok()) << net.error();
    const NetNamespace& host = net.host();
    ASSERT_TRUE(host.Ip("addr add 10.68.0.5/24 dev twr0"));
    ASSERT_TRUE(host.Ip("route add 10.69.0.0/16 via 10.67.0.1"));
    // The kernel refuses these three kinds with different errors, and a missing route with yet
    // another; each must come out as Unreachable.
    ASSERT_TRUE(host.Ip("route add unreachable 10.70.0.0/16"));
    ASSERT_TRUE(host.Ip("route add prohibit 10.71.0.0/16"));
    ASSERT_TRUE(host.Ip("route add blackhole 10.72.0.0/16"));

    NetnsScope in(host);
    ASSERT_TRUE(in.ok());
    CLinuxHostNetwork source;
    const struct {
        Ipv4Address destination;
        RouteKind kind;
    } cases[] = {
        {Ipv4Address({10, 67, 0, 5}), RouteKind::Local},
        {Ipv4Address({10, 68, 0, 5}), RouteKind::Local},
        {Ipv4Address({127, 0, 0, 1}), RouteKind::Local},
        {Ipv4Address({10, 67, 0, 255}), RouteKind::Broadcast},
        {Ipv4Address({10, 68, 0, 255}), RouteKind::Broadcast},
        {Ipv4Address({10, 67, 0, 9}), RouteKind::Unicast},
        {Ipv4Address({10, 69, 3, 4}), RouteKind::Unicast},
        {Ipv4Address({10, 70, 0, 1}), RouteKind::Unreachable},
        {Ipv4Address({10, 71, 0, 1}), RouteKind::Unreachable},
        {Ipv4Address({10, 72, 0, 1}), RouteKind::Unreachable},
        {Ipv4Address({8, 8, 8, 8}), RouteKind::Unreachable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(source.RouteTo(c.destination), c.kind) << c.destination.toText().toStdString();

    ASSERT_TRUE(host.Ip("route add default via 10.67.0.1"));
    // The same source is asked again, so an answer remembered from before the default route would
    // fail here.
    EXPECT_EQ(source.RouteTo(Ipv4Address({8, 8, 8, 8})), RouteKind::Unicast);
}
