#include "sim/SimThread.h"
#include "support/HandWrittenEip.h"
#include "support/NetNamespace.h"
#include "support/PlainTcp.h"
#include "support/TsharkCapture.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// One EtherNet/IP conversation with the simulator, captured on the loopback interface of a
// namespace of the test's own and decoded by Wireshark's dissectors: a decoder we did not
// write must find every packet well formed.
namespace {

using Bytes = std::vector<std::uint8_t>;

using namespace handwritten;

Bytes encap(unsigned command, unsigned session, const Bytes& data) {
    return handwritten::encap(command, session, data, Bytes(8, 0x42));
}

TEST(SimTsharkTest, OneExchangeDecodesWithoutMalformedPackets) {
    std::string whyNot;
    if (!TsharkCapture::CanRun(&whyNot))
        GTEST_SKIP() << whyNot;
    NetNamespace ns("cap");
    ASSERT_TRUE(ns.ok());

    // The real port, so that the dissector recognises the traffic by itself.
    SimConfig config = LoopbackSimConfig();
    config.m_nEipPort = 44818;
    SimThread sim(config, &ns);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();

    TsharkCapture capture;
    ASSERT_TRUE(capture.Started(ns, "tcp port 44818"));

    {
        NetnsScope in(ns);
        ASSERT_TRUE(in.ok());
        PlainTcp client("127.0.0.1", 44818);
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(client.Send(encap(0x63, 0, {})));
        EXPECT_GT(client.ReceiveEncapsulation(2000).size(), 24u);
        ASSERT_TRUE(client.Send(encap(0x65, 0, {1, 0, 0, 0})));
        const Bytes reg = client.ReceiveEncapsulation(2000);
        ASSERT_EQ(reg.size(), 28u);
        const unsigned session = unsigned(reg[4] | (reg[5] << 8) | (reg[6] << 16) | (reg[7] << 24));
        const std::vector<Bytes> requests = {
            {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 0xA0},             // ident
            {0x0E, 3, 0x20, 0x01, 0x24, 1, 0x30, 7},                // product name
            {0x0E, 3, 0x20, 0x01, 0x24, 1, 0x30, 104},              // release date
            {0x0E, 3, 0x20, 0xF6, 0x24, 1, 0x30, 3},                // Ethernet Link's MAC
            {0x10, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3, 0x11, 0, 0, 0}, // set configuration control
            {0x0E, 3, 0x20, 0x99, 0x24, 1, 0x30, 1},                // unknown class
            {0x4C, 2, 0x20, 0x01, 0x24, 1},                         // unknown service
        };
        for (const Bytes& cip : requests) {
            ASSERT_TRUE(client.Send(encap(0x6F, session, rrData(cip))));
            EXPECT_GT(client.ReceiveEncapsulation(2000).size(), 40u);
        }
        ASSERT_TRUE(client.Send(encap(0x66, session, {})));
        EXPECT_TRUE(client.WaitClosed(2000));
    }
    ASSERT_TRUE(capture.Stop());

    const QString all = capture.Read("enip");
    EXPECT_GE(all.count(QLatin1Char('\n')), 16) << "every request and answer is EtherNet/IP:\n"
                                                << all.toStdString();
    EXPECT_FALSE(capture.Read("cip.service == 0x0e").isEmpty())
        << "the dissector reached the CIP layer";
    // The device's own MAC, which verifies a device the host has no neighbour entry for.
    EXPECT_FALSE(capture.Read("cip.class == 0xf6").isEmpty())
        << "the Ethernet Link read is decoded as a CIP request to its class";
    EXPECT_TRUE(capture.NothingMalformed("_ws.malformed"));
}

} // namespace
