#include "net/CDeviceDiscovery.h"
#include "net/DiscoveryRange.h"
#include "sim/SimThread.h"
#include "support/HandWrittenEip.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "support/TsharkCapture.h"
#include "wire/DeviceIdentityText.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <set>
#include <string>

// Discovery against the simulator: on loopback by unicast and by a "broadcast" aimed at the
// simulator's address, and in namespaces of the test's own by a real broadcast through a veth
// pair. Hostile answers come from a plain UDP socket with hand-written bytes.
namespace {

using namespace handwritten;

// Runs a discovery to its end on this thread's event loop.
bool runToEnd(CDeviceDiscovery& discovery, const CDeviceDiscovery::Options& options) {
    QSignalSpy finished(&discovery, &CDeviceDiscovery::finished);
    if (!discovery.Start(options))
        return false;
    return finished.wait(options.m_nDurationMs + 5000);
}

CDeviceDiscovery::Options loopbackOptions(const SimThread& sim) {
    CDeviceDiscovery::Options o;
    o.m_bBroadcast = false;
    o.m_range = {*Ipv4Address::Parse(u"127.0.0.1")};
    o.m_nEipPort = sim.discoveryPort();
    o.m_nModbusPort = sim.modbusPort();
    o.m_nDurationMs = 500;
    o.m_strNeighbourTable.clear();
    return o;
}

TEST(DeviceDiscoveryTest, UnicastFindsTheSimulatorByBothProtocolsAsOneDevice) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    CDeviceDiscovery discovery;
    ASSERT_TRUE(runToEnd(discovery, loopbackOptions(sim)));
    ASSERT_EQ(discovery.Devices().size(), 1u);
    const DiscoveredDevice& d = discovery.Devices()[0];
    EXPECT_EQ(d.m_ip.toText(), "127.0.0.1");
    EXPECT_TRUE(d.m_bEtherNetIp);
    EXPECT_TRUE(d.m_bModbus);
    EXPECT_EQ(d.ProtocolText(), "EtherNet/IP, Modbus TCP");
    EXPECT_EQ(d.m_identity.productName, "Virtual I/O Adapter");
    EXPECT_EQ(d.m_identity.vendorId, 0xFFF0);
    EXPECT_EQ(d.m_identity.deviceType, 0x0C);
    EXPECT_EQ(d.m_identity.productCode, 0x0101);
    EXPECT_EQ(DeviceIdentityText::Revision(d.m_identity), "1.005") << "the device windows' form";
    EXPECT_EQ(d.m_identity.serialNumber, 0x57000001u);
    EXPECT_EQ(d.m_identity.state, 3);
    EXPECT_EQ(discovery.RejectedAnswers(), 0);
}

TEST(DeviceDiscoveryTest, AModbusOnlyDeviceIsFoundWithItsNameAndRevision) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started());
    CDeviceDiscovery::Options o = loopbackOptions(sim);
    PlainUdp silent(0); // a UDP port where no device answers
    ASSERT_TRUE(silent.ok());
    o.m_nEipPort = silent.LocalPort();
    CDeviceDiscovery discovery;
    ASSERT_TRUE(runToEnd(discovery, o));
    ASSERT_EQ(discovery.Devices().size(), 1u);
    const DiscoveredDevice& d = discovery.Devices()[0];
    EXPECT_FALSE(d.m_bEtherNetIp);
    EXPECT_TRUE(d.m_bModbus);
    EXPECT_EQ(d.m_identity.productName, "Virtual I/O Adapter");
    EXPECT_EQ(DeviceIdentityText::Revision(d.m_identity), "1.005");
}

TEST(DeviceDiscoveryTest, BroadcastTargetGetsAnAnswerFromEveryDeviceOfAGroup) {
    SimConfig config = LoopbackSimConfig();
    config.m_nCount = 5;
    SimThread sim(config);
    ASSERT_TRUE(sim.started());
    CDeviceDiscovery::Options o = loopbackOptions(sim);
    o.m_range.clear();
    o.m_bBroadcast = true;
    o.m_bTargetsGiven = true;
    o.m_targets = {{"lo", QHostAddress::LocalHost, QHostAddress::LocalHost}};
    CDeviceDiscovery discovery;
    ASSERT_TRUE(runToEnd(discovery, o));
    std::set<std::uint32_t> serials;
    for (const DiscoveredDevice& d : discovery.Devices()) {
        serials.insert(d.m_identity.serialNumber);
        EXPECT_EQ(d.m_strInterface, "lo");
    }
    EXPECT_EQ(serials, std::set<std::uint32_t>(
                           {0x57000001, 0x57000002, 0x57000003, 0x57000004, 0x57000005}));
    EXPECT_EQ(discovery.BroadcastInterfaces(), QStringList{"lo"});
}

// A "device" that answers each request with every datagram of a list.
TEST(DeviceDiscoveryTest, HostileAnswersAreSkippedAndAGoodOneStillCounts) {
    PlainUdp device(0);
    ASSERT_TRUE(device.ok());
    const Bytes context(8, 0);
    const Bytes item = identityItem({'G', 'o', 'o', 'd'}, 0x1234);
    const Bytes good = listIdentityAnswer(item, context);
    const std::vector<Bytes> hostile = {
        encap(0x63, 0, cat({le16(0xFFFF), le16(0x0C), le16(unsigned(item.size())), item}), context),
        encap(0x63, 0, cat({le16(1), le16(0x0C), le16(0xFFFF), item}), context),
        Bytes(good.begin(), good.begin() + 30),
        Bytes(2000, 0xFF),
        {},
    };
    CDeviceDiscovery::Options o;
    o.m_bBroadcast = false;
    o.m_range = {*Ipv4Address::Parse(u"127.0.0.1")};
    o.m_nEipPort = device.LocalPort();
    o.m_nModbusPort = 1; // nothing listens there
    o.m_nDurationMs = 500;
    o.m_strNeighbourTable.clear();
    CDeviceDiscovery discovery;
    QSignalSpy finished(&discovery, &CDeviceDiscovery::finished);
    ASSERT_TRUE(discovery.Start(o));
    std::uint8_t buffer[100];
    std::string from;
    unsigned short fromPort = 0;
    ASSERT_GT(device.ReceiveWithEvents(buffer, sizeof buffer, 2000, &from, &fromPort), 0);
    for (const Bytes& b : hostile)
        ASSERT_TRUE(device.SendTo(from, fromPort, b.data(), b.size()));
    ASSERT_TRUE(device.SendTo(from, fromPort, good.data(), good.size()));
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_EQ(discovery.Devices().size(), 1u);
    EXPECT_EQ(discovery.Devices()[0].m_identity.productName, "Good");
    EXPECT_EQ(discovery.Devices()[0].m_identity.serialNumber, 0x1234u);
    EXPECT_EQ(discovery.RejectedAnswers(), int(hostile.size()));
}

// The request asks every device to answer within 500 ms (the shortest delay a device
// honours) in its first two context bytes, keeps the other six random, and listens long
// enough for a device that takes most of that time.
TEST(DeviceDiscoveryTest, RequestAsksForTheResponseDelayAndTheListenCoversIt) {
    PlainUdp device(0);
    ASSERT_TRUE(device.ok());
    CDeviceDiscovery::Options o;
    o.m_bBroadcast = false;
    o.m_range = {*Ipv4Address::Parse(u"127.0.0.1")};
    o.m_nEipPort = device.LocalPort();
    o.m_nModbusPort = 1;
    o.m_nDurationMs = 100; // the shortest the command line and the settings allow
    o.m_strNeighbourTable.clear();
    std::vector<Bytes> requests;
    for (int run = 0; run < 2; ++run) {
        CDeviceDiscovery discovery;
        QSignalSpy finished(&discovery, &CDeviceDiscovery::finished);
        ASSERT_TRUE(discovery.Start(o));
        EXPECT_EQ(discovery.ListenMs(), 750);
        std::uint8_t buffer[100];
        std::string from;
        unsigned short fromPort = 0;
        const long n = device.ReceiveWithEvents(buffer, sizeof buffer, 2000, &from, &fromPort);
        ASSERT_EQ(n, 24);
        requests.emplace_back(buffer, buffer + n);
        EXPECT_EQ(Bytes(buffer + 12, buffer + 14), le16(500));
        // Late, as a device may be within its delay.
        QTest::qWait(400);
        const Bytes answer = listIdentityAnswer(identityItem({'L', 'a', 't', 'e'}, 7),
                                                Bytes(buffer + 12, buffer + 20));
        ASSERT_TRUE(device.SendTo(from, fromPort, answer.data(), answer.size()));
        ASSERT_TRUE(finished.wait(5000));
        ASSERT_EQ(discovery.Devices().size(), 1u) << "run " << run;
        EXPECT_EQ(discovery.Devices()[0].m_identity.productName, "Late");
    }
    EXPECT_NE(Bytes(requests[0].begin() + 14, requests[0].begin() + 20),
              Bytes(requests[1].begin() + 14, requests[1].begin() + 20))
        << "six random bytes mark each request";
}

// The range's socket asked its addresses alone: a well-formed answer from any other address
// is passed over, and only the address asked is a device.
TEST(DeviceDiscoveryTest, AnswersFromOutsideTheRangeAreNotDevices) {
    PlainUdp device(0);
    ASSERT_TRUE(device.ok());
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0));
    CDeviceDiscovery::Options o;
    o.m_bBroadcast = false;
    o.m_range = {*Ipv4Address::Parse(u"127.0.0.1")};
    o.m_nEipPort = device.LocalPort();
    o.m_nModbusPort = 1;
    o.m_nDurationMs = 300;
    o.m_strNeighbourTable.clear();
    CDeviceDiscovery discovery;
    QSignalSpy finished(&discovery, &CDeviceDiscovery::finished);
    ASSERT_TRUE(discovery.Start(o));
    std::uint8_t buffer[100];
    std::string from;
    unsigned short fromPort = 0;
    ASSERT_EQ(device.ReceiveWithEvents(buffer, sizeof buffer, 2000, &from, &fromPort), 24);
    const Bytes context(buffer + 12, buffer + 20);
    const Bytes spray = listIdentityAnswer(identityItem({'S', 'p', 'r', 'a', 'y'}, 9), context);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(stranger.writeDatagram(reinterpret_cast<const char*>(spray.data()),
                                         qint64(spray.size()),
                                         QHostAddress(QString::fromStdString(from)), fromPort),
                  qint64(spray.size()));
    const Bytes good = listIdentityAnswer(identityItem({'G', 'o', 'o', 'd'}, 1), context);
    ASSERT_TRUE(device.SendTo(from, fromPort, good.data(), good.size()));
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_EQ(discovery.Devices().size(), 1u);
    EXPECT_EQ(discovery.Devices()[0].m_ip.toText(), "127.0.0.1");
    EXPECT_EQ(discovery.Devices()[0].m_identity.productName, "Good");
    EXPECT_EQ(discovery.RejectedAnswers(), 3);
}

// A well-formed ListIdentity answer of a device with this serial number.
Bytes identityAnswer(std::uint32_t serial) {
    const Bytes name = {'I', '/', 'O'};
    const Bytes item = cat({le16(1),
                            {0, 2},
                            {0xAF, 0x12},
                            {127, 0, 0, 1},
                            Bytes(8, 0),
                            le16(9),
                            le16(0x0C),
                            le16(3),
                            {1, 5},
                            le16(0),
                            le32(serial),
                            {3},
                            name,
                            {3}});
    return encap(0x63, 0, cat({le16(1), le16(0x0C), le16(unsigned(item.size())), item}),
                 Bytes(8, 0));
}

// An answer is on link in the network of the interface whose broadcast it came back to, or
// for a unicast find, in any network of the host's interfaces; otherwise it is marked.
TEST(DeviceDiscoveryTest, AnswersFromOutsideTheInterfacesNetworksAreOffLink) {
    PlainUdp sink(0); // where the requests of the start go
    ASSERT_TRUE(sink.ok());
    CDeviceDiscovery::Options o;
    o.m_bTargetsGiven = true;
    o.m_targets = {{"tw0", QHostAddress("127.0.0.1"), QHostAddress("127.0.0.1"),
                    QHostAddress("255.255.255.0")},
                   {"tw1", QHostAddress("127.0.1.1"), QHostAddress("127.0.0.1"),
                    QHostAddress("255.255.255.0")},
                   {"tw2", QHostAddress("127.0.2.1"), QHostAddress("127.0.0.1"), QHostAddress()}};
    o.m_nEipPort = sink.LocalPort();
    o.m_nDurationMs = 60000; // the answers are handed in; the test does not wait
    o.m_strNeighbourTable.clear();
    CDeviceDiscovery discovery;
    ASSERT_TRUE(discovery.Start(o));
    const struct Case {
        const char* sender;
        const char* through; // the broadcast's interface; empty for a unicast find
        bool offLink;
    } cases[] = {
        {"127.0.0.20", "tw0", false},
        {"127.0.1.20", "tw0", true}, // the network of another interface than the one it answered
        {"127.0.1.20", "", false},
        {"127.0.3.20", "", true},
        {"127.0.2.1", "tw2", false}, // no mask known: the interface's own address alone
        {"127.0.2.2", "tw2", true},
    };
    std::uint32_t serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sender) + " through " + c.through);
        const Bytes answer = identityAnswer(++serial);
        discovery.TakeDatagram(answer.data(), answer.size(), QHostAddress(c.sender),
                               QString::fromLatin1(c.through));
        ASSERT_EQ(discovery.Devices().size(), serial);
        EXPECT_EQ(discovery.Devices().back().m_identity.serialNumber, serial);
        EXPECT_EQ(discovery.Devices().back().m_bOffLink, c.offLink);
    }
    discovery.Stop();
}

TEST(DeviceDiscoveryTest, NeighbourTableGivesOnlyCompleteEntries) {
    QTemporaryFile table;
    ASSERT_TRUE(table.open());
    table.write("IP address       HW type     Flags       HW address            Mask     Device\n"
                "10.90.0.20       0x1         0x2         02:54:57:00:00:07     *        tw0\n"
                "10.90.0.21       0x1         0x0         00:00:00:00:00:00     *        tw0\n"
                "10.90.0.2        0x1         0x2         02:54:57:00:00:09     *        tw0\n");
    table.flush();
    // The MAC as the lists show it; empty when the table holds none.
    const auto mac = [](const QString& path, const char16_t* ip) {
        const auto held = NeighbourMac(path, *Ipv4Address::Parse(ip));
        return held ? held->toText() : QString();
    };
    EXPECT_EQ(mac(table.fileName(), u"10.90.0.20"), "02-54-57-00-00-07");
    EXPECT_EQ(mac(table.fileName(), u"10.90.0.21"), "");
    EXPECT_EQ(mac(table.fileName(), u"10.90.0.22"), "");
    EXPECT_EQ(mac("/nonexistent/arp", u"10.90.0.20"), "");
}

TEST(DeviceDiscoveryTest, RangesAreReadAndBounded) {
    struct Case {
        const char* text;
        std::size_t count; // 0: refused
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"10.90.0.20", 1, "10.90.0.20", "10.90.0.20"},
        {"10.90.0.0/24", 254, "10.90.0.1", "10.90.0.254"},
        {"10.90.0.77/24", 254, "10.90.0.1", "10.90.0.254"},
        {"10.90.0.8/31", 2, "10.90.0.8", "10.90.0.9"},
        {"10.90.0.8/32", 1, "10.90.0.8", "10.90.0.8"},
        {"10.90.0.10-10.90.0.40", 31, "10.90.0.10", "10.90.0.40"},
        {"10.90.0.0-10.90.0.255", 256, "10.90.0.0", "10.90.0.255"},
        {"10.90.0.0-10.90.1.0", 0, "", ""},
        {"10.90.0.0/23", 0, "", ""},
        {"10.90.0.40-10.90.0.10", 0, "", ""},
        {"10.90.0/24", 0, "", ""},
        {"10.90.0.0/33", 0, "", ""},
        {"10.90.0.0/", 0, "", ""},
        {"", 0, "", ""},
        {"tw0", 0, "", ""},
    };
    for (const Case& c : cases) {
        QString why;
        const auto r = discoveryrange::Parse(QString::fromLatin1(c.text), &why);
        if (c.count == 0) {
            EXPECT_FALSE(r) << c.text;
            EXPECT_FALSE(why.isEmpty()) << c.text;
            continue;
        }
        ASSERT_TRUE(r) << c.text << ": " << why.toStdString();
        EXPECT_EQ(r->size(), c.count) << c.text;
        EXPECT_EQ(r->front().toText(), c.first) << c.text;
        EXPECT_EQ(r->back().toText(), c.last) << c.text;
    }
}

// Twenty devices in a namespace of their own, found by a real broadcast through a veth pair
// from the host side's namespace.
TEST(DeviceDiscoveryNetnsTest, TwentyDevicesAreFoundByBroadcast) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    const NetnsPair net({"dhost", "tdh0", "10.81.0.1/24"}, {"ddev", "tdd0", "10.81.0.20/24"});
    ASSERT_TRUE(net.ok()) << net.error();
    const NetNamespace &host = net.host(), &devices = net.device();
    SimConfig config = LoopbackSimConfig();
    config.m_listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    config.m_nDiscoveryPort = 44818;
    config.m_nCount = 20;
    config.m_strStaticIp = "10.81.0.20";
    config.m_strStaticMask = "255.255.255.0";
    SimThread sim(config, &devices);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();

    NetnsScope in(host);
    ASSERT_TRUE(in.ok());
    CDeviceDiscovery::Options o;
    o.m_strInterface = "tdh0";
    o.m_nDurationMs = 1000;
    CDeviceDiscovery discovery;
    ASSERT_TRUE(runToEnd(discovery, o));
    EXPECT_EQ(discovery.BroadcastInterfaces(), QStringList{"tdh0"});
    std::set<std::uint32_t> serials;
    for (const DiscoveredDevice& d : discovery.Devices()) {
        serials.insert(d.m_identity.serialNumber);
        EXPECT_EQ(d.m_ip.toText(), "10.81.0.20");
        EXPECT_EQ(d.m_strInterface, "tdh0");
        EXPECT_FALSE(d.m_bOffLink) << "in the host's own network";
        // The device asked for the host's MAC before it answered, so the host knows its own.
        EXPECT_TRUE(d.m_identity.mac.has_value());
    }
    EXPECT_EQ(serials.size(), 20u);
}

// Wireshark's dissector reads the request and the answers as EtherNet/IP ListIdentity,
// with no malformed packet, and the request's delay as its Max Response Delay.
TEST(DeviceDiscoveryNetnsTest, TsharkDecodesRequestAndAnswers) {
    std::string whyNot;
    if (!TsharkCapture::CanRun(&whyNot))
        GTEST_SKIP() << whyNot;
    NetNamespace ns("dcap");
    ASSERT_TRUE(ns.ok());
    SimConfig config = LoopbackSimConfig();
    config.m_nDiscoveryPort = 44818; // the real port, which the dissector knows
    config.m_nCount = 3;
    SimThread sim(config, &ns);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TsharkCapture capture;
    ASSERT_TRUE(capture.Started(ns, "udp port 44818"));
    {
        NetnsScope in(ns);
        ASSERT_TRUE(in.ok());
        CDeviceDiscovery::Options o;
        o.m_bTargetsGiven = true;
        o.m_targets = {{"lo", QHostAddress::LocalHost, QHostAddress::LocalHost}};
        o.m_range = {*Ipv4Address::Parse(u"127.0.0.1")};
        o.m_nModbusPort = 1;
        o.m_nDurationMs = 500;
        CDeviceDiscovery discovery;
        ASSERT_TRUE(runToEnd(discovery, o));
        EXPECT_EQ(discovery.Devices().size(), 3u);
    }
    ASSERT_TRUE(capture.Stop());
    const QString requests = capture.Read("enip.command == 0x0063 && udp.dstport == 44818");
    const QString answers = capture.Read("enip.command == 0x0063 && udp.srcport == 44818");
    EXPECT_EQ(requests.count(QLatin1Char('\n')), 2) << requests.toStdString();
    // The dissector reads the first two context bytes as the Max Response Delay.
    const QString delayed = capture.Read("enip.listid_delay == 500 && udp.dstport == 44818");
    EXPECT_EQ(delayed.count(QLatin1Char('\n')), 2)
        << capture.Read("udp.dstport == 44818", true).toStdString();
    EXPECT_EQ(answers.count(QLatin1Char('\n')), 6) << answers.toStdString();
    EXPECT_FALSE(capture.Read("cip.id.serial_number").isEmpty() &&
                 capture.Read("enip.lir.serial").isEmpty())
        << "the dissector reached the identity item";
    EXPECT_TRUE(capture.NothingMalformed("_ws.malformed"));
}

} // namespace
