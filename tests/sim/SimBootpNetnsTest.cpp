#include "CSimDevice.h"
#include "sim/SimThread.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "support/PlainTcp.h"
#include "wire/BootpMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

// The simulator's BOOTP side on the real ports, in a namespace of its own, joined by a veth
// pair to a "server" namespace where the test listens and answers with a plain UDP socket.
// The device's interface has no address until BOOTP gives it one.
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kMac = {0x02, 0x54, 0x57, 0x00, 0x00, 0x01};

Bytes reply(const Bytes& mac, const Bytes& xid) {
    Bytes d(300, 0);
    d[0] = 2, d[1] = 1, d[2] = 6;
    std::copy(xid.begin(), xid.end(), d.begin() + 4);
    const Bytes yiaddr = {10, 79, 0, 20}, siaddr = {10, 79, 0, 1};
    std::copy(yiaddr.begin(), yiaddr.end(), d.begin() + 16);
    std::copy(siaddr.begin(), siaddr.end(), d.begin() + 20);
    std::copy(mac.begin(), mac.end(), d.begin() + 28);
    const Bytes vend = {99, 130, 83, 99, 1, 4, 255, 255, 255, 0, 3, 4, 10, 79, 0, 1, 255};
    std::copy(vend.begin(), vend.end(), d.begin() + 236);
    return d;
}

class SimBootpNetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        if (!NetnsPair::CanCreate(&whyNot))
            GTEST_SKIP() << whyNot;
        // The device's link carries the MAC the (first) simulated device announces.
        net = std::make_unique<NetnsPair>(NetnsEnd{"bsrv", "tsb0", "10.79.0.1/24"},
                                          NetnsEnd{"bdev", "tdb0", "", "02:54:57:00:00:01"});
        ASSERT_TRUE(net->ok()) << net->error();
        server = &net->host();
        device = &net->device();
        NetnsScope in(*server);
        ASSERT_TRUE(in.ok());
        port67 = std::make_unique<PlainUdp>(67, "tsb0");
        ASSERT_TRUE(port67->ok());
    }

    SimConfig config(int count) {
        SimConfig c;
        c.m_mac = DefaultSimMac();
        c.m_nCount = count;
        c.m_nBootpIntervalMs = 200;
        c.m_nRebootDelayMs = 200;
        c.m_strApplyInterface = "tdb0";
        c.m_strInterface = "tdb0";
        return c;
    }

    // The next BOOTREQUEST heard on the server side, or an empty vector.
    Bytes nextRequest(int timeoutMs = 2000) {
        std::uint8_t buffer[1500];
        std::string from;
        unsigned short fromPort = 0;
        const long n =
            port67->ReceiveWithEvents(buffer, sizeof buffer, timeoutMs, &from, &fromPort);
        if (n < 0)
            return {};
        EXPECT_EQ(fromPort, 68);
        return Bytes(buffer, buffer + n);
    }

    bool deviceHasAddress(const std::string& cidr) {
        const std::string command =
            "ip -n " + device->name() + " -4 -o addr show dev tdb0 | grep -q 'inet " + cidr + " '";
        return std::system(command.c_str()) == 0;
    }

    std::unique_ptr<NetnsPair> net;
    const NetNamespace *server = nullptr, *device = nullptr;
    std::unique_ptr<PlainUdp> port67;
};

TEST_F(SimBootpNetnsTest, AsksTakesTheReplyAppliesItAndObeysTheReset) {
    SimThread sim(config(1), device);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();

    // The request: 300 bytes, op 1, htype 1, hlen 6, the MAC, the magic cookie and End.
    const Bytes first = nextRequest();
    ASSERT_EQ(first.size(), 300u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), Bytes({1, 1, 6, 0}));
    EXPECT_EQ(Bytes(first.begin() + 8, first.begin() + 28), Bytes(20, 0));
    EXPECT_EQ(Bytes(first.begin() + 28, first.begin() + 44),
              Bytes({0x02, 0x54, 0x57, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(first.begin() + 236, first.begin() + 241), Bytes({99, 130, 83, 99, 255}));
    // It asks again at the interval, with a fresh xid.
    const Bytes second = nextRequest();
    ASSERT_EQ(second.size(), 300u);
    EXPECT_NE(Bytes(first.begin() + 4, first.begin() + 8),
              Bytes(second.begin() + 4, second.begin() + 8));

    // A reply for another MAC is not for it; a reply for its MAC with any xid is.
    const Bytes other = reply({0x02, 0x54, 0x57, 0, 0, 9}, {1, 2, 3, 4});
    ASSERT_TRUE(port67->SendTo("255.255.255.255", 68, other.data(), other.size()));
    EXPECT_EQ(nextRequest().size(), 300u) << "still asking";
    const Bytes mine = reply(kMac, {0xCA, 0x03, 0x32, 0xF1});
    ASSERT_TRUE(port67->SendTo("255.255.255.255", 68, mine.data(), mine.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::pair<QString, QString> got;
    sim.call([&](CSimulator& s) { got = {s.Device().Ip(), s.Device().Gateway()}; });
    EXPECT_EQ(got, std::make_pair(QStringLiteral("10.79.0.20"), QStringLiteral("10.79.0.1")));
    EXPECT_TRUE(sim.lines().contains(
        "02-54-57-00-00-01 got address 10.79.0.20 mask 255.255.255.0 router 10.79.0.1"))
        << sim.lines().join('\n').toStdString();
    EXPECT_TRUE(deviceHasAddress("10.79.0.20/24"));
    // Drain what was sent before the reply arrived, then silence.
    while (!nextRequest(100).empty()) {
    }
    EXPECT_TRUE(nextRequest(600).empty()) << "a device with an address asks no more";
    {
        // Reachable at that address from the server side.
        NetnsScope in(*server);
        PlainTcp eip("10.79.0.20", 44818);
        EXPECT_TRUE(eip.ok());
    }

    // The reset datagram: address dropped from the interface, requests start again.
    BootpMessage reset;
    BuildResetDatagram(reset, MacAddress({0x02, 0x54, 0x57, 0x00, 0x00, 0x01}));
    ASSERT_TRUE(port67->SendTo("255.255.255.255", 68, reset.bytes.data(), reset.bytes.size()));
    EXPECT_EQ(nextRequest().size(), 300u);
    EXPECT_FALSE(deviceHasAddress("10.79.0.20/24"));
    bool bootp = false;
    sim.call([&](CSimulator& s) { bootp = s.Device().BootpEnabled() && !s.Device().HasAddress(); });
    EXPECT_TRUE(bootp);
}

TEST_F(SimBootpNetnsTest, CountDevicesAskWithConsecutiveMacs) {
    SimThread sim(config(3), device);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    std::set<Bytes> macs;
    for (int i = 0; i < 12 && macs.size() < 3; ++i) {
        const Bytes r = nextRequest();
        ASSERT_EQ(r.size(), 300u);
        macs.insert(Bytes(r.begin() + 28, r.begin() + 34));
    }
    EXPECT_EQ(macs, std::set<Bytes>({{0x02, 0x54, 0x57, 0, 0, 1},
                                     {0x02, 0x54, 0x57, 0, 0, 2},
                                     {0x02, 0x54, 0x57, 0, 0, 3}}));
    // The second one gets its address; the others keep asking.
    const Bytes forSecond = reply({0x02, 0x54, 0x57, 0, 0, 2}, {0, 0, 0, 0});
    ASSERT_TRUE(port67->SendTo("255.255.255.255", 68, forSecond.data(), forSecond.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<bool> has;
    sim.call([&](CSimulator& s) {
        for (int i = 0; i < s.DeviceCount(); ++i)
            has.push_back(s.Device(i).HasAddress());
    });
    EXPECT_EQ(has, std::vector<bool>({false, true, false}));
    EXPECT_FALSE(deviceHasAddress("10.79.0.20/24")) << "only the first device applies its address";
}

} // namespace
