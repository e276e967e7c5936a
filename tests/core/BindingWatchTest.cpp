#include "CSimDevice.h"
#include "core/CDeviceTableCommands.h"
#include "core/CTarnwickModel.h"
#include "core/DisableBootp.h"
#include "sim/SimThread.h"
#include "support/HandWrittenEip.h"
#include "support/NeighbourTable.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "support/RecordingSender.h"
#include "support/TableRows.h"
#include "support/WatchTiming.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

// The Status column after a reply: the simulator found at its address on loopback and, with
// real BOOTP through a veth pair, after it took the address; an address where nothing
// answers ends as not seen. Whose device answers is the host's neighbour entry's word: a
// table of the test's own on loopback, the namespace's real one through a veth pair.
namespace {

using tablerows::Ip;
using tablerows::Mac;

const QRegularExpression kReplied(QStringLiteral("^replied \\d\\d:\\d\\d:\\d\\d$"));

QString status(CTarnwickModel& model, int row) {
    return model.setupList().text(row, CSetupListModel::ColStatus);
}

TEST(BindingWatchTest, DeviceAtItsAddressGoesFromRepliedToOnline) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    NeighbourTable table(kSimAtLoopback);
    ASSERT_TRUE(table.ok);
    RecordingSender sender;
    CTarnwickModel model;
    model.SetSender(&sender);
    model.bindingWatch().SetLooking(true);
    model.bindingWatch().SetTiming(ShortWatchTiming(sim.discoveryPort(), sim.modbusPort()));
    model.bindingWatch().SetNeighbourTable(table.path());
    ASSERT_EQ(CDeviceTableCommands(model).AddNewDevice(
                  tablerows::Entry({"02-54-57-00-00-01", "127.0.0.1", "255.0.0.0", "0.0.0.0"})),
              CDeviceTableCommands::AddOutcome::Added);
    ASSERT_EQ(sender.sent.size(), 1u);
    // The row came after the reply and still shows it.
    EXPECT_TRUE(kReplied.match(status(model, 0)).hasMatch()) << status(model, 0).toStdString();
    EXPECT_EQ(model.bindingWatch().BoundCount(), 1);
    EXPECT_EQ(model.bindingWatch().OnlineCount(), 0);

    EXPECT_TRUE(QTest::qWaitFor([&] { return status(model, 0).startsWith("online"); }, 5000))
        << status(model, 0).toStdString();
    EXPECT_TRUE(QRegularExpression("^online \\d\\d:\\d\\d:\\d\\d \\(EtherNet/IP, Modbus TCP\\)$")
                    .match(status(model, 0))
                    .hasMatch())
        << status(model, 0).toStdString();
    EXPECT_EQ(model.bindingWatch().OnlineCount(), 1);
    // Only the Status column moved; the binding's texts are what was added.
    EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColIp), "127.0.0.1");

    // A new reply to the same binding starts over.
    model.SendBoundReply(Ip("127.0.0.1"), Mac("02-54-57-00-00-01"), Ip("255.0.0.0"), Ip("0.0.0.0"),
                         0);
    EXPECT_TRUE(kReplied.match(status(model, 0)).hasMatch()) << status(model, 0).toStdString();
    EXPECT_EQ(model.bindingWatch().OnlineCount(), 0);
}

// The simulator answers at the bound address every time; the neighbour entry for the address
// decides whether it is the bound device. Only then is the row online.
TEST(BindingWatchTest, TheNeighbourEntrySaysWhetherTheDeviceThatAnswersIsTheBoundOne) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    struct Case {
        const char* entries;
        const char* status; // a pattern
        bool online;
    };
    const Case cases[] = {
        {kSimAtLoopback, "^online \\d\\d:\\d\\d:\\d\\d \\(EtherNet/IP, Modbus TCP\\)$", true},
        {"127.0.0.1        0x1         0x2         02:54:57:00:00:09     *        lo\n",
         "^another device \\(02-54-57-00-00-09\\) at 127\\.0\\.0\\.1$", false},
        {"127.0.0.1        0x1         0x0         00:00:00:00:00:00     *        lo\n",
         "^answering at 127\\.0\\.0\\.1, MAC not known$", false},
        {"", "^answering at 127\\.0\\.0\\.1, MAC not known$", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        NeighbourTable table(c.entries);
        ASSERT_TRUE(table.ok);
        RecordingSender sender;
        CTarnwickModel model;
        model.SetSender(&sender);
        model.bindingWatch().SetLooking(true);
        model.bindingWatch().SetTiming(ShortWatchTiming(sim.discoveryPort(), sim.modbusPort()));
        model.bindingWatch().SetNeighbourTable(table.path());
        ASSERT_EQ(CDeviceTableCommands(model).AddNewDevice(
                      tablerows::Entry({"02-54-57-00-00-01", "127.0.0.1", "255.0.0.0", "0.0.0.0"})),
                  CDeviceTableCommands::AddOutcome::Added);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !status(model, 0).startsWith("replied"); }, 5000))
            << status(model, 0).toStdString();
        EXPECT_TRUE(QRegularExpression(c.status).match(status(model, 0)).hasMatch())
            << status(model, 0).toStdString();
        EXPECT_EQ(model.bindingWatch().IsOnline(Ip("127.0.0.1"), Mac("02-54-57-00-00-01")),
                  c.online);
        EXPECT_EQ(model.bindingWatch().OnlineCount(), c.online ? 1 : 0);
    }
}

TEST(BindingWatchTest, AddressWhereNothingAnswersEndsNotSeenAfterRepeatedLooks) {
    PlainUdp silent(0); // takes ListIdentity and never answers
    ASSERT_TRUE(silent.ok());
    RecordingSender sender;
    CTarnwickModel model;
    model.SetSender(&sender);
    model.bindingWatch().SetLooking(true);
    model.bindingWatch().SetTiming(ShortWatchTiming(silent.LocalPort(), 1));
    tablerows::Append(model.setupList(), {"02-54-57-00-00-07", "127.0.0.1", "255.0.0.0", "0.0.0.0"},
                      "0");
    model.SendBoundReply(Ip("127.0.0.1"), Mac("02-54-57-00-00-07"), Ip("255.0.0.0"), Ip("0.0.0.0"),
                         0);
    EXPECT_TRUE(kReplied.match(status(model, 0)).hasMatch());
    // Every look asks again until the watch gives up.
    std::uint8_t buffer[64];
    int requests = 0;
    while (silent.ReceiveWithEvents(buffer, sizeof buffer, 1000) > 0)
        ++requests;
    EXPECT_GE(requests, 2) << "looked again after the first look found nothing";
    EXPECT_TRUE(QTest::qWaitFor([&] { return status(model, 0) == "not seen at 127.0.0.1"; }, 4000))
        << status(model, 0).toStdString();
    EXPECT_EQ(model.bindingWatch().BoundCount(), 1);
    EXPECT_EQ(model.bindingWatch().OnlineCount(), 0);
}

// A device that keeps asking has not taken its address yet: every reply puts the look off
// again, and the first look comes a whole delay after the last one. The status shows the
// last reply's time.
TEST(BindingWatchTest, DeviceThatKeepsAskingIsLookedForAFullDelayAfterItsLastReply) {
    PlainUdp silent(0);
    ASSERT_TRUE(silent.ok());
    RecordingSender sender;
    CTarnwickModel model;
    model.SetSender(&sender);
    model.bindingWatch().SetLooking(true);
    CBindingWatch::Timing timing = ShortWatchTiming(silent.LocalPort(), 1);
    timing.m_nFirstLookMs = 1000;
    model.bindingWatch().SetTiming(timing);
    tablerows::Append(model.setupList(), {"02-54-57-00-00-07", "127.0.0.1", "255.0.0.0", "0.0.0.0"},
                      "0");
    QSignalSpy changes(&model.bindingWatch(), &CBindingWatch::statusChanged);
    std::uint8_t buffer[64];
    QElapsedTimer repeating;
    repeating.start();
    QElapsedTimer sinceLast;
    QString before;
    while (repeating.elapsed() < 2500) {
        before = QTime::currentTime().toString("HH:mm:ss");
        model.SendBoundReply(Ip("127.0.0.1"), Mac("02-54-57-00-00-07"), Ip("255.0.0.0"),
                             Ip("0.0.0.0"), 0);
        sinceLast.start();
        ASSERT_LT(silent.ReceiveWithEvents(buffer, sizeof buffer, 50), 0)
            << "looked for the device " << repeating.elapsed() << " ms into its repeats";
    }
    const QString after = QTime::currentTime().toString("HH:mm:ss");
    EXPECT_TRUE(status(model, 0) == "replied " + before || status(model, 0) == "replied " + after)
        << status(model, 0).toStdString() << " last reply between " << before.toStdString()
        << " and " << after.toStdString();
    // The text changes once a second at most, not with every reply.
    EXPECT_GE(changes.count(), 2);
    EXPECT_LE(changes.count(), 5);

    ASSERT_GT(silent.ReceiveWithEvents(buffer, sizeof buffer, 5000), 0) << "never looked";
    EXPECT_GE(sinceLast.elapsed(), timing.m_nFirstLookMs);
}

TEST(BindingWatchTest, StatusFollowsTheBindingNotTheRow) {
    RecordingSender sender;
    CTarnwickModel model; // not looking: the reply shows, nothing is sent to the address
    model.SetSender(&sender);
    CSetupListModel& list = model.setupList();
    tablerows::Append(list, {"02-54-57-00-00-01", "10.90.0.20", "255.255.255.0", "0.0.0.0"}, "0");
    tablerows::Append(list, {"02-54-57-00-00-02", "10.90.0.21", "255.255.255.0", "0.0.0.0"}, "0");
    model.SendBoundReply(Ip("10.90.0.21"), Mac("02-54-57-00-00-02"), Ip("255.255.255.0"),
                         Ip("0.0.0.0"), 0);
    EXPECT_TRUE(status(model, 0).isEmpty());
    EXPECT_TRUE(kReplied.match(status(model, 1)).hasMatch());
    // A reply to another MAC at the same address does not mark this row.
    model.SendBoundReply(Ip("10.90.0.20"), Mac("02-54-57-00-00-09"), Ip("255.255.255.0"),
                         Ip("0.0.0.0"), 0);
    EXPECT_TRUE(status(model, 0).isEmpty());
    EXPECT_EQ(model.bindingWatch().BoundCount(), 1);
    // The row moves up when the one above goes; its status goes with it.
    list.RemoveSetupRow(0);
    EXPECT_TRUE(kReplied.match(status(model, 0)).hasMatch());
    // A changed binding loses the status of the old one.
    tablerows::Replace(list, 0, {"02-54-57-00-00-02", "10.90.0.30", "255.255.255.0", "0.0.0.0"},
                       "0");
    EXPECT_TRUE(status(model, 0).isEmpty());
    EXPECT_EQ(model.bindingWatch().BoundCount(), 0);
    list.ClearSetupRows();
    EXPECT_EQ(model.bindingWatch().BoundCount(), 0);
}

// Not looking, nothing is kept per device however many are answered; the rows still say who
// was replied to, and a row added just after its reply still gets its text.
TEST(BindingWatchTest, NotLookingKeepsNoWatchPerDevice) {
    RecordingSender sender;
    CTarnwickModel model;
    model.SetSender(&sender);
    CSetupListModel& list = model.setupList();
    const auto mac = [](int n) {
        return QStringLiteral("02-54-57-00-01-%1").arg(n, 2, 16, QChar('0'));
    };
    const auto ip = [](int n) { return QStringLiteral("10.91.0.%1").arg(n); };
    for (int n = 1; n <= 40; ++n) {
        tablerows::Append(list, {mac(n), ip(n), "255.255.255.0", "0.0.0.0"}, "0");
        model.SendBoundReply(Ip(ip(n)), Mac(mac(n)), Ip("255.255.255.0"), Ip("0.0.0.0"), 0);
    }
    EXPECT_EQ(model.bindingWatch().WatchCount(), 0);
    EXPECT_EQ(model.bindingWatch().BoundCount(), 40);
    EXPECT_EQ(model.bindingWatch().OnlineCount(), 0);
    EXPECT_TRUE(kReplied.match(status(model, 39)).hasMatch()) << status(model, 39).toStdString();
    model.SendBoundReply(Ip(ip(41)), Mac(mac(41)), Ip("255.255.255.0"), Ip("0.0.0.0"), 0);
    tablerows::Append(list, {mac(41), ip(41), "255.255.255.0", "0.0.0.0"}, "0");
    EXPECT_TRUE(kReplied.match(status(model, 40)).hasMatch()) << status(model, 40).toStdString();
    EXPECT_EQ(model.bindingWatch().WatchCount(), 0);

    // Watches made while looking go when looking stops.
    model.bindingWatch().SetLooking(true);
    model.SendBoundReply(Ip(ip(1)), Mac(mac(1)), Ip("255.255.255.0"), Ip("0.0.0.0"), 0);
    EXPECT_EQ(model.bindingWatch().WatchCount(), 1);
    model.bindingWatch().SetLooking(false);
    EXPECT_EQ(model.bindingWatch().WatchCount(), 0);
}

// Looking, a full watch makes room for a new device by dropping the one replied to longest
// ago, even while every watch is still looking; a reply again makes a watch young.
TEST(BindingWatchTest, FullWatchDropsTheOneRepliedToLongestAgo) {
    struct Case {
        const char* name;
        std::vector<int> replies; // device numbers, in order
        std::vector<int> watched;
        std::vector<int> dropped;
    };
    const std::vector<Case> cases = {
        {"one past the bound", {1, 2, 3, 4}, {2, 3, 4}, {1}},
        {"asking again keeps it", {1, 2, 3, 1, 4}, {1, 3, 4}, {2}},
        {"well past the bound", {1, 2, 3, 4, 5, 6, 7}, {5, 6, 7}, {1, 2, 3, 4}},
        {"the same device only", {1, 1, 1, 1}, {1}, {}},
    };
    const auto ip = [](int n) { return QStringLiteral("127.0.91.%1").arg(n); };
    const auto mac = [](int n) {
        return QStringLiteral("02-54-57-00-02-%1").arg(n, 2, 16, QChar('0'));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSender sender;
        CTarnwickModel model;
        model.SetSender(&sender);
        CBindingWatch& watch = model.bindingWatch();
        watch.SetLooking(true);
        CBindingWatch::Timing timing = ShortWatchTiming(1, 1);
        timing.m_nFirstLookMs = 60000; // still waiting for the first look throughout
        watch.SetTiming(timing);
        watch.SetMaxWatches(3);
        for (int n : c.replies)
            model.SendBoundReply(Ip(ip(n)), Mac(mac(n)), Ip("255.0.0.0"), Ip("0.0.0.0"), 0);
        EXPECT_EQ(watch.WatchCount(), int(c.watched.size()));
        for (int n : c.watched)
            EXPECT_TRUE(watch.IsWatched(Ip(ip(n)))) << n;
        for (int n : c.dropped)
            EXPECT_FALSE(watch.IsWatched(Ip(ip(n)))) << n;
    }
}

// A dropped watch's look under way stops and no longer counts against the looks at once.
TEST(BindingWatchTest, DroppedWatchStopsItsLook) {
    RecordingSender sender;
    CTarnwickModel model;
    model.SetSender(&sender);
    CBindingWatch& watch = model.bindingWatch();
    watch.SetLooking(true);
    CBindingWatch::Timing timing = ShortWatchTiming(1, 1); // nothing listens on port 1
    timing.m_nFirstLookMs = 0;
    timing.m_nLookMs = 5000;
    watch.SetTiming(timing);
    watch.SetMaxWatches(2);
    model.SendBoundReply(Ip("127.0.92.1"), Mac("02-54-57-00-03-01"), Ip("255.0.0.0"), Ip("0.0.0.0"),
                         0);
    model.SendBoundReply(Ip("127.0.92.2"), Mac("02-54-57-00-03-02"), Ip("255.0.0.0"), Ip("0.0.0.0"),
                         0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.LookCount() == 2; }, 2000));
    model.SendBoundReply(Ip("127.0.92.3"), Mac("02-54-57-00-03-03"), Ip("255.0.0.0"), Ip("0.0.0.0"),
                         0);
    EXPECT_EQ(watch.LookCount(), 1);
    EXPECT_FALSE(watch.IsWatched(Ip("127.0.92.1")));
    EXPECT_TRUE(watch.IsWatched(Ip("127.0.92.3")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.LookCount() == 2; }, 2000));
}

// Every watch's look waits under one timer: the looks come in the order of the devices' last
// replies, none before its first delay, and a watch dropped while its look waits never looks.
// Each look connects to the address it watches, so the address a connection came to names
// the watch that looked.
TEST(BindingWatchTest, WaitingLooksComeInTheOrderOfTheLastRepliesAndNotForDroppedWatches) {
    QTcpServer modbus;
    ASSERT_TRUE(modbus.listen(QHostAddress::AnyIPv4, 0));
    struct Arrival {
        QString ip;
        qint64 ms;
    };
    QElapsedTimer clock;
    clock.start();
    std::vector<Arrival> looks;
    std::vector<std::unique_ptr<QTcpSocket>> held; // open until the look gives up
    QObject::connect(&modbus, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = modbus.nextPendingConnection()) {
            looks.push_back({socket->localAddress().toString(), clock.elapsed()});
            held.emplace_back(socket);
        }
    });

    RecordingSender sender;
    CTarnwickModel model;
    model.SetSender(&sender);
    CBindingWatch& watch = model.bindingWatch();
    watch.SetLooking(true);
    CBindingWatch::Timing timing = ShortWatchTiming(1, modbus.serverPort());
    timing.m_nFirstLookMs = 500;
    timing.m_nLookEveryMs = 60000; // one look each in this test
    timing.m_nGiveUpMs = 60000;
    watch.SetTiming(timing);
    watch.SetMaxWatches(3);
    const auto ip = [](int n) { return QStringLiteral("127.0.95.%1").arg(n); };
    std::map<QString, qint64> lastReply;
    // Device 1 asks again after 3, so 2 is the oldest when 4 comes, and goes.
    for (int n : {1, 2, 3, 1, 4}) {
        model.SendBoundReply(Ip(ip(n)), Mac(QStringLiteral("02-54-57-00-04-0%1").arg(n)),
                             Ip("255.0.0.0"), Ip("0.0.0.0"), 0);
        lastReply[ip(n)] = clock.elapsed();
        QTest::qWait(60);
    }
    EXPECT_FALSE(watch.IsWatched(Ip(ip(2))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return looks.size() >= 3; }, 5000)) << looks.size();
    QTest::qWait(timing.m_nFirstLookMs); // time enough for a look that should not come
    std::vector<QString> order;
    for (const Arrival& look : looks) {
        order.push_back(look.ip);
        EXPECT_GE(look.ms - lastReply[look.ip], timing.m_nFirstLookMs) << look.ip.toStdString();
    }
    EXPECT_EQ(order, (std::vector<QString>{ip(3), ip(1), ip(4)}));
}

// The server on port 67 in one namespace, the simulator asking for its address in another:
// the bound reply is answered, the device takes the address, and the watch finds it there.
TEST(BindingWatchNetnsTest, BoundSimulatorGoesFromRepliedToOnline) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    // The device's end carries the MAC the simulator announces.
    const NetnsPair net({"wsrv", "tws0", "10.82.0.1/24"},
                        {"wdev", "twd0", "", "02:54:57:00:00:01"});
    ASSERT_TRUE(net.ok()) << net.error();
    const NetNamespace &server = net.host(), &device = net.device();

    NetnsScope in(server); // the server socket and every look are made here
    ASSERT_TRUE(in.ok());
    CTarnwickModel model;
    QString error;
    ASSERT_TRUE(model.OpenServerSocket(CUdpSock::Endpoints(), &error)) << error.toStdString();
    model.hostParams().m_strHostIp = "10.82.0.1";
    model.bindingWatch().SetLooking(true);
    CBindingWatch::Timing timing = ShortWatchTiming(44818, 502);
    timing.m_nGiveUpMs = 8000;
    model.bindingWatch().SetTiming(timing);
    tablerows::Append(model.setupList(), {"02-54-57-00-00-01", "10.82.0.20", "255.255.255.0", ""},
                      "0");
    model.SetRunning(true);

    SimConfig config;
    config.m_mac = DefaultSimMac();
    config.m_nBootpIntervalMs = 200;
    config.m_nRebootDelayMs = 200;
    config.m_strApplyInterface = "twd0";
    config.m_strInterface = "twd0";
    config.m_listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    SimThread sim(config, &device);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !status(model, 0).isEmpty(); }, 5000))
        << "no request answered";
    EXPECT_TRUE(kReplied.match(status(model, 0)).hasMatch()) << status(model, 0).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return status(model, 0).startsWith("online"); }, 8000))
        << status(model, 0).toStdString();
    EXPECT_TRUE(status(model, 0).endsWith("(EtherNet/IP, Modbus TCP)"))
        << status(model, 0).toStdString();
    EXPECT_EQ(model.bindingWatch().OnlineCount(), 1);
}

// A device with another MAC holds the bound address: the watch names it and the row is not
// online, and Disable BOOTP looks at the neighbour entry again right before it writes and
// leaves that device alone. Bound to the MAC that is there, the same device is online and
// its BOOTP goes off.
TEST(BindingWatchNetnsTest, AnotherDeviceAtTheBoundAddressIsNamedAndNotWrittenTo) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    const NetnsPair net({"whst", "twh0", "10.81.0.1/24"},
                        {"wimp", "twi0", "10.81.0.20/24", "02:54:57:00:00:09"});
    ASSERT_TRUE(net.ok()) << net.error();
    const NetNamespace &host = net.host(), &impostor = net.device();
    SimConfig config = NamespaceSimConfig("10.81.0.20");
    config.m_mac = {0x02, 0x54, 0x57, 0x00, 0x00, 0x09};
    SimThread sim(config, &impostor);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    // It keeps its address; the switch would take effect at its next boot.
    sim.call([](CSimulator& s) { s.Device().SetBootpEnabled(true); });
    const auto bootpOn = [&] {
        bool on = false;
        sim.call([&](CSimulator& s) { on = s.Device().BootpEnabled(); });
        return on;
    };

    NetnsScope in(host); // the looks, and the neighbour table the watch reads, are here
    ASSERT_TRUE(in.ok());
    RecordingSender sender;
    CTarnwickModel model;
    model.SetSender(&sender);
    model.bindingWatch().SetLooking(true);
    model.bindingWatch().SetTiming(ShortWatchTiming(44818, 502));
    ASSERT_EQ(model.bindingWatch().neighbourTable(), "/proc/net/arp");
    CSetupListModel& list = model.setupList();
    tablerows::Append(list, {"02-54-57-00-00-01", "10.81.0.20", "255.255.255.0", ""}, "0");
    model.SendBoundReply(Ip("10.81.0.20"), Mac("02-54-57-00-00-01"), Ip("255.255.255.0"), Ip(""),
                         0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return status(model, 0) == "another device (02-54-57-00-00-09) at 10.81.0.20"; },
        5000))
        << status(model, 0).toStdString();
    EXPECT_FALSE(model.bindingWatch().IsOnline(Ip("10.81.0.20"), Mac("02-54-57-00-00-01")));
    EXPECT_EQ(model.bindingWatch().OnlineCount(), 0);

    const DevicePorts ports;
    CDeviceProbe probe(ports);
    const Ipv4Address boundIp(Ipv4Address::Octets{10, 81, 0, 20});
    const Ipv4Address hostIp(Ipv4Address::Octets{10, 81, 0, 1});
    const disablebootp::Outcome refused =
        disablebootp::Run(probe, ports, DeviceSettings(), boundIp, hostIp, Mac("02-54-57-00-00-01"),
                          model.bindingWatch().neighbourTable());
    EXPECT_FALSE(refused.done);
    EXPECT_EQ(refused.reason, "Another device (02-54-57-00-00-09) is at 10.81.0.20, not "
                              "02-54-57-00-00-01; nothing was written.");
    EXPECT_TRUE(bootpOn()) << "nothing was written to the other device";

    tablerows::Append(list, {"02-54-57-00-00-09", "10.81.0.20", "255.255.255.0", ""}, "0");
    model.SendBoundReply(Ip("10.81.0.20"), Mac("02-54-57-00-00-09"), Ip("255.255.255.0"), Ip(""),
                         0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status(model, 1).startsWith("online"); }, 5000))
        << status(model, 1).toStdString();
    EXPECT_TRUE(model.bindingWatch().IsOnline(Ip("10.81.0.20"), Mac("02-54-57-00-00-09")));
    const disablebootp::Outcome written =
        disablebootp::Run(probe, ports, DeviceSettings(), boundIp, hostIp, Mac("02-54-57-00-00-09"),
                          model.bindingWatch().neighbourTable());
    EXPECT_TRUE(written.done) << written.reason.toStdString();
    EXPECT_FALSE(bootpOn());
}

// Nothing is at the bound address, while another host of the network sends well-formed
// ListIdentity answers to every port the look's socket can have: none of them is the device.
TEST(BindingWatchNetnsTest, AnswersFromAnotherHostDoNotMakeTheRowOnline) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    const NetnsPair net({"wshst", "tsh0", "10.84.0.1/24"}, {"wspr", "tss0", "10.84.0.30/24"});
    ASSERT_TRUE(net.ok()) << net.error();
    const NetNamespace &host = net.host(), &other = net.device();
    // The look's socket takes its port from a range this small, so the spray covers it.
    constexpr unsigned short kFirstPort = 40000, kPorts = 10;
    const std::string narrow =
        "ip netns exec " + host.name() + " sysctl -q -w net.ipv4.ip_local_port_range='40000 40009'";
    ASSERT_EQ(std::system(narrow.c_str()), 0);
    std::unique_ptr<PlainUdp> sprayer;
    {
        NetnsScope there(other);
        ASSERT_TRUE(there.ok());
        sprayer = std::make_unique<PlainUdp>(0);
        ASSERT_TRUE(sprayer->ok());
    }

    NetnsScope in(host);
    ASSERT_TRUE(in.ok());
    RecordingSender sender;
    CTarnwickModel model;
    model.SetSender(&sender);
    model.bindingWatch().SetLooking(true);
    model.bindingWatch().SetTiming(ShortWatchTiming(44818, 502));
    tablerows::Append(model.setupList(), {"02-54-57-00-00-01", "10.84.0.20", "255.255.255.0", ""},
                      "0");
    model.SendBoundReply(Ip("10.84.0.20"), Mac("02-54-57-00-00-01"), Ip("255.255.255.0"), Ip(""),
                         0);
    using namespace handwritten;
    const Bytes answer =
        listIdentityAnswer(identityItem({'S', 'p', 'r', 'a', 'y'}, 9), Bytes(8, 0));
    QStringList shown;
    QElapsedTimer clock;
    clock.start();
    while (status(model, 0) != "not seen at 10.84.0.20" && clock.elapsed() < 8000) {
        for (unsigned short port = kFirstPort; port < kFirstPort + kPorts; ++port)
            sprayer->SendTo("10.84.0.1", port, answer.data(), answer.size());
        QTest::qWait(20);
        if (shown.isEmpty() || shown.back() != status(model, 0))
            shown << status(model, 0);
    }
    EXPECT_EQ(status(model, 0), "not seen at 10.84.0.20") << shown.join(" | ").toStdString();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(kReplied.match(shown.front()).hasMatch()) << shown.join(" | ").toStdString();
    EXPECT_LE(shown.size(), 2) << "replied, then not seen: " << shown.join(" | ").toStdString();
    EXPECT_EQ(model.bindingWatch().OnlineCount(), 0);
}

} // namespace
