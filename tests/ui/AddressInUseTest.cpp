#include "sim/SimThread.h"
#include "support/DeviceWindowHarness.h"
#include "support/NeighbourTable.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "support/TableRows.h"
#include "support/WindowWatcher.h"
#include "ui/CFileChooser.h"
#include "ui/CIpAddressEdit.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>

// Before a binding goes out, who holds its address now: the simulator on loopback answers
// there, and a neighbour table of the test's own says which MAC the host sees at it.
namespace {

using namespace devicewindow;
using namespace widgettest;

const char kOtherAtLoopback[] =
    "127.0.0.1        0x1         0x2         02:54:57:00:00:09     *        lo\n";
const QString kHeldQuestion = "127.0.0.1 is in use by another device (02-54-57-00-00-09).\n"
                              "Bind 02-54-57-00-00-01 to it anyway?";

// Notes how many datagrams had gone out when each question was asked.
struct SinkWithSentCount : RecordingMessageSink {
    explicit SinkWithSentCount(const RecordingSender& sender) : m_sender(sender) {}
    bool Question(QWidget* owner, const QString& caption, const QString& text) override {
        sentAtQuestion.push_back(m_sender.sent.size());
        return RecordingMessageSink::Question(owner, caption, text);
    }
    std::vector<std::size_t> sentAtQuestion;

private:
    const RecordingSender& m_sender;
};

// The main window looking for its devices the way the program does, at the simulator's ports
// (or at ports nobody listens on), with the neighbour table given.
struct LookingMain {
    LookingMain(quint16 discovery, quint16 modbus, const QString& table) {
        model.SetSender(&sender);
        CBindingWatch::Timing timing;
        timing.m_nLookMs = 300;
        timing.m_nEipPort = discovery;
        timing.m_nModbusPort = modbus;
        model.bindingWatch().SetTiming(timing);
        model.bindingWatch().SetNeighbourTable(table);
        model.bindingWatch().SetLooking(true);
    }
    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingSender sender;
    SinkWithSentCount messages{sender};
    CTarnwickDlg main{model, messages, UdpEndpoints::Loopback()};
};

QLineEdit* octet(QWidget* w, int i) {
    return w->findChild<QLineEdit*>(QStringLiteral("macOctet%1").arg(i));
}

struct WindowEnd {
    bool stayedOpen = false;
    QString kept; // the typing, when it stayed open
};

// Types mac and ip into Add New Device and presses OK.
WindowEnd addNewDevice(CTarnwickDlg& main, const QStringList& mac, const QString& ip) {
    WindowEnd end;
    whenWindowOpens([&](QWidget* w) {
        auto* d = qobject_cast<QDialog*>(w);
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < 6; ++i)
            octet(d, i)->setText(mac[i]);
        d->findChild<CIpAddressEdit*>("ipAddress")->setText(ip);
        QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton);
        end.stayedOpen = d->isVisible();
        if (end.stayedOpen) {
            for (int i = 0; i < 6; ++i)
                end.kept += octet(d, i)->text();
            end.kept += " " + d->findChild<CIpAddressEdit*>("ipAddress")->text();
            d->reject();
        }
    });
    main.OnAddNewDevice();
    return end;
}

const QStringList kBoundMac{"02", "54", "57", "00", "00", "01"};

} // namespace

// Another device at the address: the question names its MAC, and nothing goes out until Yes;
// No keeps the window and its typing. The bound device itself there, or nobody: no question.
TEST(AddressInUse, AddNewDeviceAsksBeforeSendingToAnAddressAnotherDeviceHolds) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    struct Case {
        const char* what;
        const char* entries;
        bool simulator; // the simulator answers at the address
        std::deque<bool> answers;
        QString question; // empty: none asked
        bool bound;       // the reply went out and the row is in
    };
    const Case cases[] = {
        {"another device, No", kOtherAtLoopback, true, {false}, kHeldQuestion, false},
        {"another device, Yes", kOtherAtLoopback, true, {true}, kHeldQuestion, true},
        {"another device that speaks no protocol, No",
         kOtherAtLoopback,
         false,
         {false},
         kHeldQuestion,
         false},
        {"the bound device itself", kSimAtLoopback, true, {}, "", true},
        {"nobody", "", false, {}, "", true},
        // Its Ethernet Link object is not read here (the read goes to a port nobody serves
        // over TCP), so nothing says which MAC it has.
        {"a device whose MAC is not known, No",
         "",
         true,
         {false},
         "A device answers at 127.0.0.1, and its MAC is not known: it may be another "
         "device.\nBind 02-54-57-00-00-01 to it anyway?",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NeighbourTable table(c.entries);
        ASSERT_TRUE(table.ok);
        const quint16 none = freePort();
        LookingMain m(c.simulator ? sim.discoveryPort() : none,
                      c.simulator ? sim.modbusPort() : none, table.path());
        ASSERT_TRUE(m.main.OnInitDialog());
        m.messages.answers = c.answers;
        WaitWatch wait;
        const WindowEnd end = addNewDevice(m.main, kBoundMac, "127.0.0.1");
        wait.Stop();
        EXPECT_TRUE(wait.SawWaitCursor()) << "the window shows it is looking";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(m.messages.questions,
                  c.question.isEmpty() ? QStringList() : QStringList{c.question});
        if (!c.question.isEmpty()) {
            ASSERT_EQ(m.messages.sentAtQuestion.size(), 1u);
            EXPECT_EQ(m.messages.sentAtQuestion[0], 0u) << "asked before anything is sent";
        }
        EXPECT_EQ(end.stayedOpen, !c.bound);
        EXPECT_EQ(m.sender.sent.size(), c.bound ? 1u : 0u);
        EXPECT_EQ(m.model.setupList().count(), c.bound ? 1 : 0);
        if (!c.bound) {
            EXPECT_EQ(end.kept, "025457000001 127.0.0.1") << "the typing is kept";
        }
    }
}

// The binding for a heard request asks the same, before its reply.
TEST(AddressInUse, AssignmentFromARequestAsksBeforeItsReply) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    NeighbourTable table(kOtherAtLoopback);
    ASSERT_TRUE(table.ok);
    LookingMain m(sim.discoveryPort(), sim.modbusPort(), table.path());
    ASSERT_TRUE(m.main.OnInitDialog());
    m.main.show();
    m.main.OnStartBootp();
    std::vector<std::uint8_t> d(300, 0);
    d[0] = d[1] = 1;
    d[2] = 6;
    d[4] = 7;
    const std::uint8_t mac[] = {0x02, 0x54, 0x57, 0x00, 0x00, 0x01};
    std::copy(std::begin(mac), std::end(mac), d.begin() + 28);
    m.model.TakeInDatagram(d.data(), d.size(), 0);
    ASSERT_TRUE(m.sender.sent.empty()) << "an unbound device is not answered";
    auto* history = m.main.findChild<QTableView*>("requestHistoryList");
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->model()->rowCount() == 1; }));
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        bool stayedOpen = false;
        whenWindowOpens([&](QWidget* w) {
            auto* dlg = qobject_cast<QDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->findChild<CIpAddressEdit*>("ipAddress")->setText("127.0.0.1");
            QTest::mouseClick(dlg->findChild<QPushButton*>("ok"), Qt::LeftButton);
            stayedOpen = dlg->isVisible();
            if (stayedOpen)
                dlg->reject();
        });
        m.messages.answers = {yes};
        m.main.OnRequestDblClk(history->model()->index(0, 2));
        EXPECT_EQ(m.messages.questions.value(m.messages.questions.size() - 1), kHeldQuestion);
        ASSERT_FALSE(m.messages.sentAtQuestion.empty()) << "a question was asked";
        EXPECT_EQ(m.messages.sentAtQuestion.back(), 0u) << "asked before the reply";
        EXPECT_EQ(stayedOpen, !yes);
        EXPECT_EQ(m.sender.sent.size(), yes ? 1u : 0u);
        EXPECT_EQ(m.model.setupList().count(), yes ? 1 : 0);
    }
}

// An import lists the addresses other devices hold, with their MACs; a binding whose own
// device is at its address, and an address nobody holds, are not listed.
TEST(AddressInUse, ImportReportNamesEachAddressHeldByAnotherDevice) {
    struct Chooser : CFileChooser {
        QString OpenFileName(QWidget*, const QString&) override { return path; }
        QString SaveFileName(QWidget*, const QString&) override { return {}; }
        QString path;
    };
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    NeighbourTable table(
        "127.0.0.1        0x1         0x2         02:54:57:00:00:09     *        lo\n"
        "127.0.0.2        0x1         0x2         02:54:57:00:00:02     *        lo\n");
    ASSERT_TRUE(table.ok);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Chooser chooser;
    chooser.path = dir.filePath("plan.csv");
    {
        QFile f(chooser.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mac,ip,mask,gateway\n"
                "02:54:57:00:00:01,127.0.0.1,255.0.0.0,\n"
                "02:54:57:00:00:02,127.0.0.2,255.0.0.0,\n"
                "02:54:57:00:00:03,127.0.0.3,255.0.0.0,\n");
    }
    LookingMain m(sim.discoveryPort(), sim.modbusPort(), table.path());
    ASSERT_TRUE(m.main.OnInitDialog());
    m.main.SetFileChooser(&chooser);
    m.main.OnImportSetupList();
    EXPECT_EQ(m.model.setupList().count(), 3) << "the rows are in all the same";
    EXPECT_EQ(m.messages.texts,
              QStringList{"3 bindings imported from plan.csv.\r\n1 imported address already in "
                          "use:"});
    EXPECT_EQ(m.messages.details,
              QStringList{"127.0.0.1 (bound to 02-54-57-00-00-01): in use by another device "
                          "(02-54-57-00-00-09)"});
    EXPECT_EQ(m.messages.warnings, QList<bool>{true});
    EXPECT_TRUE(m.sender.sent.empty()) << "an import sends no binding";
}

// On a real link, where the host's kernel makes the neighbour entry that names the holder:
// the simulated device in a namespace of its own, the window in the host's.
TEST(AddressInUseNetns, AddNewDeviceNamesTheMacTheLinkHolds) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    struct Case {
        const char* what;
        const char* linkMac; // the simulated device's, on its link and in what it says
        std::array<std::uint8_t, 6> simMac;
        QString question; // empty: none
    };
    const Case cases[] = {
        {"another device",
         "02:54:57:00:00:09",
         {0x02, 0x54, 0x57, 0x00, 0x00, 0x09},
         "10.87.0.20 is in use by another device (02-54-57-00-00-09).\n"
         "Bind 02-54-57-00-00-01 to it anyway?"},
        {"the bound device", "02:54:57:00:00:01", {0x02, 0x54, 0x57, 0x00, 0x00, 0x01}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NetnsPair net({"aihost", "tai0", "10.87.0.1/24"},
                            {"aidev", "taid0", "10.87.0.20/24", c.linkMac});
        ASSERT_TRUE(net.ok()) << net.error();
        SimConfig config = NamespaceSimConfig("10.87.0.20");
        config.m_mac = c.simMac;
        SimThread sim(config, &net.device());
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        NetnsScope in(net.host());
        ASSERT_TRUE(in.ok());
        LookingMain m(44818, 502, QStringLiteral("/proc/thread-self/net/arp"));
        ASSERT_TRUE(m.main.OnInitDialog());
        m.messages.answers = {false};
        const WindowEnd end = addNewDevice(m.main, kBoundMac, "10.87.0.20");
        EXPECT_EQ(m.messages.questions,
                  c.question.isEmpty() ? QStringList() : QStringList{c.question});
        EXPECT_EQ(end.stayedOpen, !c.question.isEmpty());
        EXPECT_EQ(m.sender.sent.size(), c.question.isEmpty() ? 1u : 0u)
            << "No sends nothing; the bound device itself is not asked about";
    }
}
