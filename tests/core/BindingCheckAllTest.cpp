#include "core/CTarnwickModel.h"
#include "sim/SimThread.h"
#include "support/NeighbourTable.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "support/RecordingSender.h"
#include "support/TableRows.h"
#include "support/WatchTiming.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

// The Status column without a reply: Check All looks once for every row of the table, a few
// at a time; a device the host has no neighbour entry for is verified by the MAC its
// Ethernet Link object gives, and a Modbus device that gives none is only answering.
namespace {

using tablerows::Ip;
using tablerows::Mac;

QString status(CTarnwickModel& model, int row) {
    return model.setupList().text(row, CSetupListModel::ColStatus);
}

// No neighbour entry for 127.0.0.1: whose device answers is what the device itself says, or
// nothing. Each case once after a reply and once by Check All.
TEST(BindingCheckAllTest, DeviceWithoutNeighbourEntryIsVerifiedByItsEthernetLinkMac) {
    SimThread sim(LoopbackSimConfig()); // MAC 02-54-57-00-00-01
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    PlainUdp silent(0); // takes ListIdentity and answers nothing
    ASSERT_TRUE(silent.ok());
    NeighbourTable table("");
    ASSERT_TRUE(table.ok);
    struct Case {
        const char* boundMac;
        bool eip;         // ListIdentity reaches the simulator
        quint16 linkPort; // where the Ethernet Link read goes
        QString status;
        bool online;
    };
    const quint16 eip = sim.eipPort();
    const Case cases[] = {
        {"02-54-57-00-00-01", true, eip, "online * (EtherNet/IP, Modbus TCP)", true},
        {"02-54-57-00-00-07", true, eip, "another device (02-54-57-00-00-01) at 127.0.0.1", false},
        // The read reaches nothing: the device answers, and nobody says whose it is.
        {"02-54-57-00-00-01", true, 1, "answering at 127.0.0.1, MAC not known", false},
        {"02-54-57-00-00-01", false, eip, "answering at 127.0.0.1, not verified (Modbus TCP)",
         false},
    };
    for (const bool byCheckAll : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.boundMac) + (byCheckAll ? " check all " : " reply ") +
                         c.status.toStdString());
            RecordingSender sender;
            CTarnwickModel model;
            model.SetSender(&sender);
            CBindingWatch& watch = model.bindingWatch();
            watch.SetLooking(true);
            watch.SetTiming(ShortWatchTiming(c.eip ? sim.discoveryPort() : silent.LocalPort(),
                                             sim.modbusPort(), c.linkPort));
            watch.SetNeighbourTable(table.path());
            tablerows::Append(model.setupList(), {c.boundMac, "127.0.0.1", "255.0.0.0", ""}, "0");
            if (byCheckAll)
                watch.CheckAll();
            else
                model.SendBoundReply(Ip("127.0.0.1"), Mac(c.boundMac), Ip("255.0.0.0"), Ip(""), 0);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !status(model, 0).isEmpty() && !status(model, 0).startsWith("replied");
                },
                5000));
            // "*" stands for the time.
            const QRegularExpression pattern(
                "^" + QRegularExpression::escape(c.status).replace("\\*", ".*") + "$");
            EXPECT_TRUE(pattern.match(status(model, 0)).hasMatch())
                << status(model, 0).toStdString();
            EXPECT_EQ(watch.IsOnline(Ip("127.0.0.1"), Mac(c.boundMac)), c.online);
            EXPECT_EQ(watch.Summarize().online, c.online ? 1 : 0);
            if (byCheckAll) {
                EXPECT_TRUE(sender.sent.empty()) << "Check All sends no BOOTP datagram";
            }
            // Nothing is left running: the link read counted as a look and ended.
            EXPECT_TRUE(QTest::qWaitFor([&] { return watch.LookCount() == 0; }, 3000));
        }
    }
}

// 500 rows where nothing answers: the looks start a few a tick and never more than the bound
// at once, the event loop keeps turning, and every row ends "not seen".
TEST(BindingCheckAllTest, CheckAllOfALargeTableKeepsToTheBound) {
    PlainUdp silent(0);
    ASSERT_TRUE(silent.ok());
    CTarnwickModel model;
    CBindingWatch& watch = model.bindingWatch();
    watch.SetLooking(true);
    CBindingWatch::Timing timing = ShortWatchTiming(silent.LocalPort(), 1, 1);
    timing.m_nCheckTickMs = 5;
    timing.m_nChecksPerTick = 16;
    watch.SetTiming(timing);
    NeighbourTable table("");
    watch.SetNeighbourTable(table.path());
    constexpr int kRows = 500;
    for (int i = 0; i < kRows; ++i)
        tablerows::Append(model.setupList(),
                          {QStringLiteral("02-54-57-00-%1-%2")
                               .arg(i / 256, 2, 16, QLatin1Char('0'))
                               .arg(i % 256, 2, 16, QLatin1Char('0'))
                               .toUpper(),
                           QStringLiteral("127.1.%1.%2").arg(i / 200).arg(i % 200 + 1), "255.0.0.0",
                           ""},
                          "0");
    EXPECT_EQ(watch.Summarize().notChecked, kRows);
    watch.CheckAll();
    EXPECT_LE(watch.LookCount(), timing.m_nChecksPerTick) << "only the first tick's looks start";
    EXPECT_TRUE(status(model, kRows - 1).isEmpty()) << "a row not looked at shows nothing new";
    EXPECT_TRUE(watch.IsCheckingAll());
    int longestTurnMs = 0;
    QElapsedTimer clock;
    clock.start();
    while (watch.IsCheckingAll() || watch.LookCount() > 0) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        longestTurnMs = std::max(longestTurnMs, int(turn.elapsed()));
        ASSERT_LT(clock.elapsed(), 30000) << watch.LookCount();
        QTest::qWait(1);
    }
    EXPECT_EQ(watch.MostLooksAtOnce(), CBindingWatch::kMaxLooksAtOnce);
    EXPECT_LT(longestTurnMs, 500);
    const CBindingWatch::Summary summary = watch.Summarize();
    EXPECT_EQ(summary.notSeen, kRows);
    EXPECT_EQ(summary.notChecked, 0);
    EXPECT_EQ(status(model, 0), "not seen at 127.1.0.1");
    EXPECT_EQ(status(model, kRows - 1), "not seen at 127.1.2.100");
}

// Find Devices hands in what it found: a row whose address and MAC match takes the finding;
// a row at the address under another MAC, and a finding without a MAC, change nothing.
TEST(BindingCheckAllTest, FindDevicesFindingUpdatesTheMatchingRowOnly) {
    NeighbourTable table(kSimAtLoopback);
    ASSERT_TRUE(table.ok);
    CTarnwickModel model;
    CBindingWatch& watch = model.bindingWatch();
    watch.SetLooking(true);
    watch.SetTiming(ShortWatchTiming(1, 1, 1));
    watch.SetNeighbourTable(table.path());
    tablerows::Append(model.setupList(), {"02-54-57-00-00-01", "127.0.0.1", "255.0.0.0", ""}, "0");
    tablerows::Append(model.setupList(), {"02-54-57-00-00-05", "127.0.0.2", "255.0.0.0", ""}, "0");
    DiscoveredDevice other;
    other.m_ip = Ip("127.0.0.2");
    other.m_bModbus = true;
    other.m_identity.mac = Mac("02-54-57-00-00-09");
    watch.TakeDiscovered(other);
    DiscoveredDevice noMac;
    noMac.m_ip = Ip("127.0.0.1");
    noMac.m_bEtherNetIp = true;
    watch.TakeDiscovered(noMac);
    EXPECT_TRUE(status(model, 0).isEmpty());
    EXPECT_TRUE(status(model, 1).isEmpty());

    DiscoveredDevice found = noMac;
    found.m_identity.mac = Mac("02-54-57-00-00-01");
    watch.TakeDiscovered(found);
    EXPECT_TRUE(status(model, 0).startsWith("online ")) << status(model, 0).toStdString();
    EXPECT_TRUE(status(model, 0).endsWith("(EtherNet/IP)")) << status(model, 0).toStdString();
    EXPECT_TRUE(watch.IsOnline(Ip("127.0.0.1"), Mac("02-54-57-00-00-01")));
    EXPECT_TRUE(status(model, 1).isEmpty());
    const CBindingWatch::Summary summary = watch.Summarize();
    EXPECT_EQ(summary.online, 1);
    EXPECT_EQ(summary.notChecked, 1);
}

// A restart: the table was kept, the device has its address already and asks for nothing.
// Check All finds it there under its MAC, and a row whose address is empty ends not seen.
TEST(BindingCheckAllNetnsTest, KeptBindingComesBackOnlineWithoutARequest) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    const NetnsPair net({"cahst", "tca0", "10.86.0.1/24"},
                        {"cadev", "tcd0", "10.86.0.20/24", "02:54:57:00:00:01"});
    ASSERT_TRUE(net.ok()) << net.error();
    SimThread sim(NamespaceSimConfig("10.86.0.20"), &net.device());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();

    NetnsScope in(net.host());
    ASSERT_TRUE(in.ok());
    RecordingSender sender;
    CTarnwickModel model;
    model.SetSender(&sender);
    CBindingWatch& watch = model.bindingWatch();
    watch.SetLooking(true);
    watch.SetTiming(ShortWatchTiming(44818, 502, 44818));
    tablerows::Append(model.setupList(), {"02-54-57-00-00-01", "10.86.0.20", "255.255.255.0", ""},
                      "0");
    tablerows::Append(model.setupList(), {"02-54-57-00-00-02", "10.86.0.21", "255.255.255.0", ""},
                      "0");
    watch.CheckAll();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return status(model, 0).startsWith("online") && !status(model, 1).isEmpty(); }, 8000))
        << status(model, 0).toStdString() << " | " << status(model, 1).toStdString();
    EXPECT_TRUE(status(model, 0).endsWith("(EtherNet/IP, Modbus TCP)"))
        << status(model, 0).toStdString();
    EXPECT_EQ(status(model, 1), "not seen at 10.86.0.21");
    EXPECT_TRUE(watch.IsOnline(Ip("10.86.0.20"), Mac("02-54-57-00-00-01")));
    const CBindingWatch::Summary summary = watch.Summarize();
    EXPECT_EQ(summary.online, 1);
    EXPECT_EQ(summary.notSeen, 1);
    EXPECT_TRUE(sender.sent.empty()) << "no BOOTP datagram was needed";
    EXPECT_EQ(watch.BoundCount(), 0) << "looked for is not bound in this run";
    EXPECT_EQ(watch.OnlineCount(), 0);
}

} // namespace
