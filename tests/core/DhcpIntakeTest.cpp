#include "common/ByteOrder.h"
#include "core/CTarnwickModel.h"
#include "support/FakeHostNetwork.h"
#include "support/QtPrinters.h"
#include "support/RecordingSender.h"
#include "support/TableRows.h"

#include <gtest/gtest.h>

#include <vector>

// The intake of DHCP requests and of relayed requests: which are answered, with what, and
// where each reply goes. The server's interface 5 is 10.0.0.1; the devices' bindings are on
// it. The host reaches its two links and, through a router, the relays' 10.99.0.0/16; it has
// no default route.
namespace {

using Bytes = std::vector<std::uint8_t>;

const QString kMac = "02-54-57-00-00-01";
const Bytes kHw = {0x02, 0x54, 0x57, 0, 0, 1};
constexpr int kInterface = 5;

// A request from kHw with this xid, then a DHCP message type when type is not 0, then the
// extra options and End.
Bytes request(std::uint8_t type, const Bytes& options = {}, std::uint32_t xid = 0x0A0B0C0D) {
    Bytes d(240, 0);
    d[0] = 1, d[1] = 1, d[2] = 6;
    byteorder::writeLe32(d.data() + 4, xid);
    std::copy(kHw.begin(), kHw.end(), d.begin() + 28);
    d[236] = 99, d[237] = 130, d[238] = 83, d[239] = 99;
    if (type != 0)
        d.insert(d.end(), {53, 1, type});
    d.insert(d.end(), options.begin(), options.end());
    d.push_back(255);
    d.resize(std::max<std::size_t>(d.size(), 300), 0);
    return d;
}
Bytes withAddress(Bytes d, std::size_t offset, const Bytes& address) {
    std::copy(address.begin(), address.end(), d.begin() + std::ptrdiff_t(offset));
    return d;
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes at(const Bytes& b, std::size_t offset, std::size_t n) {
    return Bytes(b.begin() + std::ptrdiff_t(offset), b.begin() + std::ptrdiff_t(offset + n));
}
// The value of option code in a reply, or an empty list.
Bytes option(const Bytes& reply, std::uint8_t code) {
    for (std::size_t i = 240; i + 1 < reply.size() && reply[i] != 255;) {
        if (reply[i] == 0) {
            ++i;
            continue;
        }
        if (reply[i] == code)
            return at(reply, i + 2, reply[i + 1]);
        i += 2 + reply[i + 1];
    }
    return {};
}

class DhcpIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.adapters = {FakeHostNetwork::adapter("eth0", 3, "192.168.5.2", "255.255.255.0"),
                         FakeHostNetwork::adapter("eth1", kInterface, "10.0.0.1", "255.255.255.0")};
        host.params = NetworkParamsInfo{"line3-pc", "plant.local", {"10.0.0.53"}};
        host.routes = {{Ipv4Address({192, 168, 5, 0}), 24},
                       {Ipv4Address({10, 0, 0, 0}), 24},
                       {Ipv4Address({10, 99, 0, 0}), 16}};
        model.SetSender(&sender);
        model.SetRunning(true);
        model.ListAdapterNames();
        model.LoadAdapterParams(0); // the chosen adapter is not the one the devices ask on
        tablerows::Append(model.setupList(), {kMac, "10.0.0.20", "255.255.255.0", "10.0.0.254"},
                          "4046586826");
    }
    void feed(const Bytes& d) { model.TakeInDatagram(d.data(), d.size(), kInterface); }
    const CRequestHistoryModel::Row& lastRow() {
        return model.requestHistory().row(model.requestHistory().count() - 1);
    }
    QString lastText(int column) {
        return model.requestHistory().text(model.requestHistory().count() - 1, column);
    }

    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingSender sender;
};

TEST_F(DhcpIntakeTest, EachMessageOfABoundDeviceGetsItsAnswer) {
    const Bytes server = {54, 4, 10, 0, 0, 1};
    const Bytes other = {54, 4, 10, 0, 0, 99};
    const Bytes binding = {50, 4, 10, 0, 0, 20};
    const Bytes elsewhere = {50, 4, 10, 0, 0, 21};
    const struct Case {
        const char* what;
        Bytes datagram;
        const char* message;
        const char* answer; // "none": nothing is sent
        Bytes yiaddr;
    } cases[] = {
        {"discover", request(dhcp::kDiscover), "DISCOVER", "OFFER", {10, 0, 0, 20}},
        {"selecting us",
         request(dhcp::kRequest, server + binding),
         "REQUEST",
         "ACK",
         {10, 0, 0, 20}},
        {"init-reboot with its binding",
         request(dhcp::kRequest, binding),
         "REQUEST",
         "ACK",
         {10, 0, 0, 20}},
        {"init-reboot with another address",
         request(dhcp::kRequest, elsewhere),
         "REQUEST",
         "NAK",
         {0, 0, 0, 0}},
        {"selecting us for another address",
         request(dhcp::kRequest, server + elsewhere),
         "REQUEST",
         "NAK",
         {0, 0, 0, 0}},
        {"a request without any address", request(dhcp::kRequest), "REQUEST", "NAK", {0, 0, 0, 0}},
        {"selecting another server",
         request(dhcp::kRequest, other + binding),
         "REQUEST",
         "none",
         {}},
        {"decline", request(dhcp::kDecline, server + binding), "DECLINE", "none", {}},
        {"release", request(dhcp::kRelease, server), "RELEASE", "none", {}},
        {"an offer is no client's to send", request(dhcp::kOffer), "OFFER", "none", {}},
        {"an unknown type", request(42), "DHCP 42", "none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sender.replies.clear();
        feed(c.datagram);
        EXPECT_TRUE(sender.sent.empty()) << "no BOOTP reply";
        EXPECT_EQ(lastRow().m_strMessage, c.message);
        EXPECT_EQ(lastRow().m_strAnswer, c.answer);
        EXPECT_EQ(lastText(CRequestHistoryModel::ColIp), "10.0.0.20");
        if (std::string(c.answer) == "none") {
            EXPECT_TRUE(sender.replies.empty());
            continue;
        }
        ASSERT_EQ(sender.replies.size(), 1u);
        const auto& sent = sender.replies[0];
        EXPECT_EQ(sent.route.m_kind, ReplyRoute::Kind::Broadcast);
        EXPECT_EQ(sent.route.m_nInterfaceIndex, kInterface);
        const Bytes& r = sent.bytes;
        EXPECT_EQ(at(r, 4, 4), Bytes({0x0D, 0x0C, 0x0B, 0x0A})) << "the request's xid";
        EXPECT_EQ(at(r, 16, 4), c.yiaddr);
        EXPECT_EQ(option(r, 54), Bytes({10, 0, 0, 1})) << "the arrival interface's address";
        EXPECT_EQ(option(r, 53).size(), 1u);
    }
}

TEST_F(DhcpIntakeTest, OfferCarriesTheBindingAndTheHostsResolver) {
    model.SetReplyOptions({true, 86400, false, {}});
    feed(request(dhcp::kDiscover, {55, 4, 15, 6, 1, 3}));
    ASSERT_EQ(sender.replies.size(), 1u);
    const Bytes& r = sender.replies[0].bytes;
    EXPECT_EQ(option(r, 1), Bytes({255, 255, 255, 0}));
    EXPECT_EQ(option(r, 3), Bytes({10, 0, 0, 254}));
    EXPECT_EQ(option(r, 6), Bytes({10, 0, 0, 53}));
    EXPECT_EQ(option(r, 15), Bytes({'p', 'l', 'a', 'n', 't', '.', 'l', 'o', 'c', 'a', 'l'}));
    EXPECT_EQ(option(r, 51), Bytes({0, 1, 0x51, 0x80}));
    EXPECT_EQ(at(r, 240, 12), Bytes({53, 1, 2, 54, 4, 10, 0, 0, 1, 15, 11, 'p'}))
        << "option 55's order after 53 and 54";
}

// ciaddr set: the client has its address and takes the reply there. A NAK is broadcast all
// the same. The INFORM's ACK hands out no address.
TEST_F(DhcpIntakeTest, ClientsWithAnAddressAreAnsweredThere) {
    const Bytes ciaddr = {10, 0, 0, 20};
    feed(withAddress(request(dhcp::kRequest), 12, ciaddr));
    feed(withAddress(request(dhcp::kInform), 12, ciaddr));
    feed(withAddress(request(dhcp::kRequest), 12, {10, 0, 0, 77}));
    ASSERT_EQ(sender.replies.size(), 3u);
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const auto& sent = sender.replies[std::size_t(i)];
        EXPECT_EQ(sent.route.m_kind, ReplyRoute::Kind::Client);
        EXPECT_EQ(sent.route.m_address, Ipv4Address({10, 0, 0, 20}));
        EXPECT_EQ(sent.route.m_nInterfaceIndex, kInterface);
        EXPECT_EQ(at(sent.bytes, 12, 4), ciaddr) << "an ACK echoes ciaddr";
        EXPECT_EQ(option(sent.bytes, 53), Bytes({5}));
    }
    EXPECT_EQ(at(sender.replies[0].bytes, 16, 4), ciaddr);
    EXPECT_EQ(option(sender.replies[0].bytes, 51), Bytes({255, 255, 255, 255}));
    EXPECT_EQ(at(sender.replies[1].bytes, 16, 4), Bytes(4, 0)) << "the INFORM's ACK";
    EXPECT_TRUE(option(sender.replies[1].bytes, 51).empty());
    EXPECT_EQ(sender.replies[2].route.m_kind, ReplyRoute::Kind::Broadcast);
    EXPECT_EQ(option(sender.replies[2].bytes, 53), Bytes({6}));
}

TEST_F(DhcpIntakeTest, UnboundDevicesAreNeverAnswered) {
    Bytes d = request(dhcp::kDiscover);
    d[33] = 0x99;
    feed(d);
    Bytes boot = request(0);
    boot[33] = 0x99;
    feed(boot);
    EXPECT_TRUE(sender.replies.empty());
    EXPECT_TRUE(sender.sent.empty());
    ASSERT_EQ(model.requestHistory().count(), 2);
    EXPECT_EQ(model.requestHistory().row(0).m_strMessage, "DISCOVER");
    EXPECT_EQ(model.requestHistory().row(0).m_strAnswer, "none");
    EXPECT_EQ(model.requestHistory().row(1).m_strMessage, "BOOTP");
    EXPECT_EQ(model.requestHistory().row(1).m_strAnswer, "none");
}

// DHCP off: a DHCP request gets the BOOTP reply as every request did. The echo switch gives
// BOOTP replies the request's xid.
TEST_F(DhcpIntakeTest, WithoutDhcpAndWithTheEchoBootpRepliesFollowTheSettings) {
    model.SetReplyOptions({false, dhcp::kInfiniteLease, false, {}});
    feed(request(dhcp::kDiscover));
    model.SetReplyOptions({true, dhcp::kInfiniteLease, true, {}});
    feed(request(0, {}, 0x11223344));
    EXPECT_TRUE(sender.replies.empty());
    ASSERT_EQ(sender.sent.size(), 2u);
    const auto& first = sender.sent[0].message.bytes;
    EXPECT_EQ(Bytes(first.begin() + 4, first.begin() + 8), Bytes({0xCA, 0x03, 0x32, 0xF1}));
    EXPECT_EQ(first[240], 1) << "the BOOTP layout: option 1 first";
    const auto& second = sender.sent[1].message.bytes;
    EXPECT_EQ(Bytes(second.begin() + 4, second.begin() + 8), Bytes({0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(model.requestHistory().row(0).m_strMessage, "DISCOVER");
    EXPECT_EQ(model.requestHistory().row(0).m_strAnswer, "BOOTREPLY");
    EXPECT_EQ(model.requestHistory().row(1).m_strMessage, "BOOTP");
    EXPECT_EQ(model.requestHistory().row(1).m_strAnswer, "BOOTREPLY");
}

// With the echo for standard BOOTP clients, every BOOTP reply leaves giaddr as the request
// had it and lists only the DNS servers that are set; without it, the maker's layout. The
// host has one DNS server.
TEST_F(DhcpIntakeTest, EchoedRepliesKeepTheRequestsGiaddrAndListOnlyRealDnsServers) {
    model.hostParams().m_strHostGateway = "192.168.5.1";
    const Bytes relay = {10, 99, 0, 1};
    const auto bytes = [](const RecordingSender::Sent& s) {
        return Bytes(s.message.bytes.begin(), s.message.bytes.end());
    };
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echo" : "the maker's layout");
        model.SetReplyOptions({true, dhcp::kInfiniteLease, echo, {}});
        sender.sent.clear();
        sender.replies.clear();
        feed(request(0));                         // straight from the device's link
        feed(withAddress(request(0), 24, relay)); // through a relay agent
        const MacAddress mac(MacAddress::Octets{0x02, 0x54, 0x57, 0, 0, 1});
        model.SendAssignedReply(Ipv4Address({10, 0, 0, 30}), mac, 7);
        model.SendBoundReply(Ipv4Address({10, 0, 0, 20}), mac, Ipv4Address({255, 255, 255, 0}),
                             Ipv4Address({10, 0, 0, 254}), 4046586826u);
        ASSERT_EQ(sender.sent.size(), 3u);
        ASSERT_EQ(sender.replies.size(), 1u);
        const Bytes direct = bytes(sender.sent[0]);
        const Bytes assigned = bytes(sender.sent[1]);
        const Bytes added = bytes(sender.sent[2]);
        const Bytes& relayed = sender.replies[0].bytes;
        const Bytes none(4, 0);
        EXPECT_EQ(at(direct, 24, 4), echo ? none : Bytes({10, 0, 0, 254}));
        EXPECT_EQ(at(relayed, 24, 4), relay);
        EXPECT_EQ(at(assigned, 24, 4), echo ? none : Bytes({192, 168, 5, 1}));
        EXPECT_EQ(at(added, 24, 4), echo ? none : Bytes({10, 0, 0, 254}));
        for (const Bytes* r : {&direct, &relayed, &assigned, &added}) {
            EXPECT_EQ(option(*r, 6),
                      echo ? Bytes({10, 0, 0, 53}) : Bytes({10, 0, 0, 53, 0, 0, 0, 0}));
            EXPECT_EQ(option(*r, 3).size(), 4u) << "the gateway stays in option 3";
        }
    }
}

// A relayed request is answered at its relay, BOOTP and DHCP alike; the reply keeps the
// relay's giaddr and hops, and the binding's gateway goes in option 3 only.
TEST_F(DhcpIntakeTest, RelayedRequestsAreAnsweredAtTheRelay) {
    const Bytes relay = {10, 99, 0, 1};
    for (std::uint8_t type : {std::uint8_t(0), std::uint8_t(dhcp::kDiscover)}) {
        SCOPED_TRACE(int(type));
        sender.replies.clear();
        Bytes d = withAddress(request(type), 24, relay);
        d[3] = 1;
        feed(d);
        EXPECT_TRUE(sender.sent.empty()) << "nothing on the server's own segment";
        ASSERT_EQ(sender.replies.size(), 1u);
        const auto& sent = sender.replies[0];
        EXPECT_EQ(sent.route.m_kind, ReplyRoute::Kind::Relay);
        EXPECT_EQ(sent.route.m_address, Ipv4Address({10, 99, 0, 1}));
        EXPECT_EQ(sent.bytes[3], 1);
        EXPECT_EQ(at(sent.bytes, 24, 4), relay);
        EXPECT_EQ(option(sent.bytes, 3), Bytes({10, 0, 0, 254}));
        EXPECT_EQ(at(sent.bytes, 16, 4), Bytes({10, 0, 0, 20}));
    }
    EXPECT_EQ(sender.replies[0].bytes.size(), 300u);
}

// A giaddr is where the reply goes, and anybody can write one: a relay is answered only at a
// unicast address that is not the host's own, through a route the host has. A refused relay
// gets nothing, BOOTP and DHCP alike, and the history says why.
TEST_F(DhcpIntakeTest, ForgedRelayAddressesAreRefused) {
    // What only the host's routing knows: a second address of its own, the broadcast address
    // of a network on another adapter, a route that refuses, one it cannot tell.
    host.routes.push_back({Ipv4Address({10, 0, 0, 2}), 32, RouteKind::Local});
    host.routes.push_back({Ipv4Address({10, 99, 255, 255}), 32, RouteKind::Broadcast});
    host.routes.push_back({Ipv4Address({10, 99, 66, 0}), 24, RouteKind::Unreachable});
    host.routes.push_back({Ipv4Address({10, 99, 77, 0}), 24, RouteKind::Unknown});
    const struct Case {
        const char* what;
        Ipv4Address relay;
        const char* reason; // empty: answered at the relay
    } cases[] = {
        {"limited broadcast", Ipv4Address({255, 255, 255, 255}), "a broadcast address"},
        {"the devices' network's broadcast", Ipv4Address({10, 0, 0, 255}), "a broadcast address"},
        {"the other link's network address", Ipv4Address({192, 168, 5, 0}), "a broadcast address"},
        {"a broadcast the routing knows", Ipv4Address({10, 99, 255, 255}), "a broadcast address"},
        {"multicast", Ipv4Address({224, 0, 0, 1}), "a multicast address"},
        {"multicast, the top of the range", Ipv4Address({239, 255, 255, 250}),
         "a multicast address"},
        {"loopback", Ipv4Address({127, 0, 0, 1}), "a loopback address"},
        {"loopback, elsewhere in 127/8", Ipv4Address({127, 1, 2, 3}), "a loopback address"},
        {"this network", Ipv4Address({0, 1, 2, 3}), "not a unicast address"},
        {"reserved", Ipv4Address({240, 0, 0, 1}), "not a unicast address"},
        {"the arrival interface's address", Ipv4Address({10, 0, 0, 1}), "this host's own address"},
        {"the other adapter's address", Ipv4Address({192, 168, 5, 2}), "this host's own address"},
        {"an address of the host's the routing knows", Ipv4Address({10, 0, 0, 2}),
         "this host's own address"},
        {"no route", Ipv4Address({8, 8, 8, 8}), "no route to it"},
        {"a route that refuses", Ipv4Address({10, 99, 66, 1}), "no route to it"},
        {"a route nobody could ask for", Ipv4Address({10, 99, 77, 1}), "its route is not known"},
        {"a relay on the devices' link", Ipv4Address({10, 0, 0, 77}), ""},
        {"a relay behind a router", Ipv4Address({10, 99, 0, 1}), ""},
    };
    for (const Case& c : cases) {
        for (std::uint8_t type : {std::uint8_t(0), std::uint8_t(dhcp::kDiscover)}) {
            SCOPED_TRACE(std::string(c.what) + (type ? ", DHCP" : ", BOOTP"));
            sender.replies.clear();
            const auto octets = c.relay.octets();
            feed(withAddress(request(type), 24, Bytes(octets.begin(), octets.end())));
            EXPECT_TRUE(sender.sent.empty()) << "nothing on the server's own segment";
            if (*c.reason) {
                EXPECT_TRUE(sender.replies.empty());
                EXPECT_EQ(
                    lastRow().m_strAnswer,
                    QStringLiteral("none (relay %1 refused: %2)").arg(c.relay.toText(), c.reason));
            } else {
                ASSERT_EQ(sender.replies.size(), 1u);
                EXPECT_EQ(sender.replies[0].route.m_kind, ReplyRoute::Kind::Relay);
                EXPECT_EQ(sender.replies[0].route.m_address, c.relay);
                EXPECT_EQ(lastRow().m_strAnswer, type ? "OFFER" : "BOOTREPLY");
            }
            EXPECT_EQ(lastText(CRequestHistoryModel::ColIp), "10.0.0.20")
                << "the request is recorded all the same";
        }
    }
}

// With relays trusted by list, any other is refused before the route is asked, and a
// device that is not bound costs no look at its relay at all.
TEST_F(DhcpIntakeTest, TrustedRelaysAloneAreAnswered) {
    ReplyOptions options;
    options.m_trustedRelays = {Ipv4Address({10, 99, 0, 1}), Ipv4Address({10, 99, 1, 1})};
    model.SetReplyOptions(options);
    feed(withAddress(request(dhcp::kDiscover), 24, {10, 99, 0, 2}));
    EXPECT_TRUE(sender.replies.empty());
    EXPECT_EQ(lastRow().m_strAnswer, "none (relay 10.99.0.2 refused: not a trusted relay)");
    EXPECT_TRUE(host.routesAsked.empty());

    Bytes unbound = withAddress(request(dhcp::kDiscover), 24, {8, 8, 8, 8});
    unbound[33] = 0x99;
    feed(unbound);
    EXPECT_EQ(lastRow().m_strAnswer, "none");
    EXPECT_TRUE(host.routesAsked.empty());

    feed(withAddress(request(0), 24, {10, 99, 1, 1}));
    ASSERT_EQ(sender.replies.size(), 1u);
    EXPECT_EQ(sender.replies[0].route.m_address, Ipv4Address({10, 99, 1, 1}));
    EXPECT_EQ(lastRow().m_strAnswer, "BOOTREPLY");
    EXPECT_EQ(host.routesAsked, std::vector<Ipv4Address>({Ipv4Address({10, 99, 1, 1})}));

    // A trusted relay gets no more than any other: the host's own address stays refused.
    options.m_trustedRelays = {Ipv4Address({10, 0, 0, 1})};
    model.SetReplyOptions(options);
    feed(withAddress(request(0), 24, {10, 0, 0, 1}));
    EXPECT_EQ(lastRow().m_strAnswer, "none (relay 10.0.0.1 refused: this host's own address)");
}

// A reply the system refuses to send (no route to the relay, say) is not shown as sent.
TEST_F(DhcpIntakeTest, HistorySaysWhenAReplyCouldNotBeSent) {
    sender.replyTaken = false;
    feed(request(dhcp::kDiscover));
    Bytes relayed = withAddress(request(0), 24, {10, 99, 0, 1});
    feed(relayed);
    EXPECT_EQ(model.requestHistory().row(0).m_strAnswer, "OFFER not sent");
    EXPECT_EQ(model.requestHistory().row(1).m_strAnswer, "BOOTREPLY not sent");
}

// Options only in the overloaded file field, and a DISCOVER padded to the size ISC's client
// sends, are read as in the vendor area.
TEST_F(DhcpIntakeTest, OverloadedAndLongRequestsAreRead) {
    Bytes d = request(0, {52, 1, 1});
    const Bytes inFile = {53, 1, dhcp::kDiscover, 255};
    std::copy(inFile.begin(), inFile.end(), d.begin() + 108);
    feed(d);
    Bytes longer = request(0, Bytes(320, 0));
    longer.insert(longer.end() - 1, {53, 1, dhcp::kDiscover});
    feed(longer);
    ASSERT_EQ(sender.replies.size(), 2u);
    EXPECT_EQ(option(sender.replies[0].bytes, 53), Bytes({2}));
    EXPECT_EQ(option(sender.replies[1].bytes, 53), Bytes({2}));
}

} // namespace
