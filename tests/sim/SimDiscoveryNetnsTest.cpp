#include "sim/SimThread.h"
#include "support/HandWrittenEip.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// The simulator's ListIdentity answers as a device gives them: a request that comes by
// broadcast is answered after a random time below its Max Response Delay, by each device of
// the group at its own time; a request to the device's own address is answered at once. A
// scanner in one namespace asks a group of twenty in another, through a veth pair.
namespace {

using namespace handwritten;

constexpr int kDevices = 20;

class SimDiscoveryNetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        if (!NetnsPair::CanCreate(&whyNot))
            GTEST_SKIP() << whyNot;
        net = std::make_unique<NetnsPair>(
            NetnsEnd{"lscn", "tls0", "10.85.0.1/24"},
            NetnsEnd{"ldev", "tld0", "10.85.0.20/24", "02:54:57:00:00:01"});
        ASSERT_TRUE(net->ok()) << net->error();
        scanner = &net->host();
        devices = &net->device();
        SimConfig config = LoopbackSimConfig();
        config.m_listenAddress = QHostAddress(QHostAddress::AnyIPv4);
        config.m_nDiscoveryPort = 44818;
        config.m_nCount = kDevices;
        config.m_strStaticIp = "10.85.0.20";
        config.m_strStaticMask = "255.255.255.0";
        sim = std::make_unique<SimThread>(config, devices);
        ASSERT_TRUE(sim->started()) << sim->error().toStdString();
        NetnsScope in(*scanner);
        ASSERT_TRUE(in.ok());
        udp = std::make_unique<PlainUdp>(0, "tls0");
        ASSERT_TRUE(udp->ok());
    }

    // Sends a ListIdentity request that asks for this delay, and gives the time in ms from
    // the send to each answer, in order; each answer must echo the whole context.
    std::vector<long> answerTimes(const std::string& to, unsigned delay, int waitMs) {
        const Bytes context = cat({le16(delay), {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}});
        const Bytes request = encap(0x63, 0, {}, context);
        std::vector<long> times;
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(udp->SendTo(to, 44818, request.data(), request.size()));
        while (int(times.size()) < kDevices) {
            std::uint8_t buffer[600];
            const long n =
                udp->ReceiveWithEvents(buffer, sizeof buffer, int(waitMs - clock.elapsed()));
            if (n < 0)
                break;
            times.push_back(long(clock.elapsed()));
            EXPECT_GT(n, 20);
            EXPECT_EQ(Bytes(buffer + 12, buffer + std::min(n, 20L)), context);
        }
        return times;
    }

    std::unique_ptr<NetnsPair> net;
    const NetNamespace *scanner = nullptr, *devices = nullptr;
    std::unique_ptr<SimThread> sim;
    std::unique_ptr<PlainUdp> udp;
};

// Twenty answers spread over the bound: none after it (with room for a loaded machine), and
// not all in its first half, which twenty uniform draws miss once in a million.
TEST_F(SimDiscoveryNetnsTest, BroadcastIsAnsweredWithinItsMaxResponseDelay) {
    struct Case {
        unsigned asked;
        int bound; // what a device makes of it
    };
    const Case cases[] = {{0, 2000}, {100, 500}, {1000, 1000}};
    constexpr int kLate = 1000; // scheduling room on a busy machine
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::vector<long> times = answerTimes("10.85.0.255", c.asked, c.bound + 3000);
        ASSERT_EQ(int(times.size()), kDevices);
        EXPECT_LT(times.back(), c.bound + kLate);
        EXPECT_GE(times.back(), c.bound / 2) << "every answer came in the first half";
    }
}

// To its own address a device answers at once, whatever the request asks.
TEST_F(SimDiscoveryNetnsTest, UnicastIsAnsweredAtOnce) {
    const std::vector<long> times = answerTimes("10.85.0.20", 0, 3000);
    ASSERT_EQ(int(times.size()), kDevices);
    EXPECT_LT(times.back(), 500) << "a delay of up to 2000 ms was taken";
}

} // namespace
