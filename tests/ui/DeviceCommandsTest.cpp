#include "CSimDevice.h"
#include "sim/SimThread.h"
#include "support/DeviceWindowHarness.h"
#include "support/NeighbourTable.h"
#include "support/WindowWatcher.h"

#include <QInputDialog>
#include <QTest>

#include <gtest/gtest.h>

// The device commands of the main window that reach a device by either protocol: Device
// Information for a typed address, and Disable BOOTP for a row of the setup list.
namespace {

using namespace devicewindow;
using namespace widgettest;

// The main window on the simulator, by EtherNet/IP and Modbus TCP or by Modbus TCP alone,
// its BOOTP datagrams recorded.
struct MainOnSimulator : MainWindowOnLoopback {
    explicit MainOnSimulator(const SimThread& sim, bool eip = true)
        : MainWindowOnLoopback(eip ? sim.eipPort() : freePort(), sim.modbusPort()) {
        RecordBootp();
    }
};
} // namespace

TEST(DeviceInformationForAddress, ProbesTheTypedAddressWithoutBindingIt) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started());
    MainOnSimulator m(sim);
    ASSERT_TRUE(m.main.OnInitDialog());
    m.main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m.main));
    QString asked, title;
    whenWindowOpens(
        [&](QWidget* w) {
            asked = w->objectName();
            auto* input = qobject_cast<QInputDialog*>(w);
            ASSERT_NE(input, nullptr);
            whenWindowOpens(
                [&](QWidget* device) {
                    title = device->windowTitle();
                    QTest::keyClick(device, Qt::Key_Escape);
                },
                10000);
            input->setTextValue(" 127.0.0.1 ");
            input->accept();
        },
        5000);
    m.main.OnDeviceInformationForAddress();
    EXPECT_EQ(asked, "deviceAddressInput");
    // Opened for an address, not a row: the MAC in the title is the one the window found for
    // the device there.
    EXPECT_EQ(title,
              "EtherNet/IP \u2014 127.0.0.1 02-54-57-00-00-01 - 0x57000001 - Virtual I/O Adapter");
    EXPECT_TRUE(m.messages.texts.isEmpty()) << m.messages.texts.join('|').toStdString();
    EXPECT_EQ(m.model.setupList().count(), 0) << "no binding is made";
    EXPECT_TRUE(m.sent.sent.empty()) << "no BOOTP datagram is sent";

    // What is not an address is said, and nothing is probed.
    whenWindowOpens(
        [&](QWidget* w) {
            auto* input = qobject_cast<QInputDialog*>(w);
            ASSERT_NE(input, nullptr);
            input->setTextValue("10.0.0");
            input->accept();
        },
        5000);
    m.main.OnDeviceInformationForAddress();
    EXPECT_EQ(m.messages.texts, QStringList{"10.0.0 is not an IPv4 address."});
}

// Both protocols: the probe finds the kind, the write turns BOOTP off in the simulator; No
// to the question sends nothing. The question names the device by its MAC and address.
TEST(DisableBootp, AskedThenWrittenOverEitherProtocol) {
    NeighbourTable table(kSimAtLoopback);
    ASSERT_TRUE(table.ok);
    for (const bool eip : {true, false}) {
        SCOPED_TRACE(eip ? "EtherNet/IP" : "Modbus TCP");
        SimThread sim(LoopbackSimConfig());
        ASSERT_TRUE(sim.started());
        sim.call([](CSimulator& s) { s.Device().SetBootpEnabled(true); });
        MainOnSimulator m(sim, eip);
        m.model.bindingWatch().SetNeighbourTable(table.path());
        ASSERT_TRUE(m.main.OnInitDialog());
        m.AddRow();
        bool bootp = false;
        m.messages.answers = {false};
        m.main.OnDisableBootp();
        sim.call([&](CSimulator& s) { bootp = s.Device().BootpEnabled(); });
        EXPECT_TRUE(bootp) << "No leaves the device alone";
        ASSERT_EQ(m.messages.questions.size(), 1);
        EXPECT_EQ(m.messages.questions[0],
                  "Disable BOOTP in the device at 127.0.0.1?\nIt keeps this address and stops "
                  "asking for one.\nThe device: MAC 02-54-57-00-00-01 at 127.0.0.1.");

        m.messages.answers = {true};
        m.main.OnDisableBootp();
        sim.call([&](CSimulator& s) { bootp = s.Device().BootpEnabled(); });
        EXPECT_FALSE(bootp);
        EXPECT_EQ(m.messages.texts.size(), 2) << m.messages.texts.join('|').toStdString();
        EXPECT_TRUE(m.main.StatusText().contains("BOOTP disabled in 127.0.0.1"));
        EXPECT_TRUE(m.sent.sent.empty());
    }
}

// Right before the write, the host's neighbour entry for the row's address must hold the
// row's MAC. Where the host has no entry (a device behind a router), an EtherNet/IP device's
// own Ethernet Link object says which MAC it has; a Modbus device cannot say. Anything but
// the row's MAC: nothing is written, and the box says why.
TEST(DisableBootp, WrittenOnlyWhenTheDeviceAtTheAddressIsTheRowsMac) {
    const char* otherEntry =
        "127.0.0.1        0x1         0x2         02:54:57:00:00:09     *        lo\n";
    const QString otherDevice = "Another device (02-54-57-00-00-09) is at 127.0.0.1, not "
                                "02-54-57-00-00-01; nothing was written.";
    const QString noEntry = "The host does not know the MAC at 127.0.0.1, so it cannot tell "
                            "that the device there is 02-54-57-00-00-01; nothing was written.";
    struct Case {
        const char* what;
        const char* entries;
        bool eip;
        std::array<std::uint8_t, 6> deviceMac; // what the device's Ethernet Link object says
        QString reason;                        // empty: written
    };
    const std::array<std::uint8_t, 6> rowMac{0x02, 0x54, 0x57, 0x00, 0x00, 0x01};
    const std::array<std::uint8_t, 6> swapped{0x02, 0x54, 0x57, 0x00, 0x00, 0x09};
    const Case cases[] = {
        {"another MAC in the entry", otherEntry, true, rowMac, otherDevice},
        {"another MAC in the entry", otherEntry, false, rowMac, otherDevice},
        {"no entry, the device's own MAC is the row's", "", true, rowMac, {}},
        {"no entry, the device's own MAC is another", "", true, swapped, otherDevice},
        {"no entry, a Modbus device", "", false, rowMac, noEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.eip ? "EtherNet/IP, " : "Modbus TCP, ") + c.what);
        NeighbourTable table(c.entries);
        ASSERT_TRUE(table.ok);
        SimConfig config = LoopbackSimConfig();
        config.m_mac = c.deviceMac;
        SimThread sim(config);
        ASSERT_TRUE(sim.started());
        sim.call([](CSimulator& s) { s.Device().SetBootpEnabled(true); });
        MainOnSimulator m(sim, c.eip);
        m.model.bindingWatch().SetNeighbourTable(table.path());
        ASSERT_TRUE(m.main.OnInitDialog());
        m.AddRow();
        m.messages.answers = {true};
        m.main.OnDisableBootp();
        bool bootp = false;
        sim.call([&](CSimulator& s) { bootp = s.Device().BootpEnabled(); });
        if (c.reason.isEmpty()) {
            EXPECT_FALSE(bootp);
            EXPECT_TRUE(m.main.StatusText().contains("BOOTP disabled in 127.0.0.1"));
            continue;
        }
        EXPECT_TRUE(bootp) << "nothing was written";
        ASSERT_EQ(m.messages.texts.size(), 2) << m.messages.texts.join('|').toStdString();
        EXPECT_EQ(m.messages.texts[1],
                  QStringLiteral("Cannot disable BOOTP in 127.0.0.1.\r\n") + c.reason);
        EXPECT_FALSE(m.main.StatusText().contains("BOOTP disabled"));
    }
}

TEST(DisableBootp, UnreachableDeviceSaysWhy) {
    MainWindowOnLoopback m(freePort(), freePort()); // nobody at either port
    CTarnwickDlg& main = m.main;
    RecordingMessageSink& messages = m.messages;
    ASSERT_TRUE(main.OnInitDialog());
    m.AddRow();
    messages.answers = {true};
    main.OnDisableBootp();
    ASSERT_EQ(messages.texts.size(), 2);
    EXPECT_TRUE(messages.texts[1].startsWith("Cannot disable BOOTP in 127.0.0.1.\r\n"))
        << messages.texts[1].toStdString();
    EXPECT_FALSE(main.StatusText().contains("BOOTP disabled"));
}

// A device window opened for a row says who is at the row's address, as a look would: the
// row's Status follows the host's neighbour entry, and a Modbus device the host has no entry
// for is answering but not verified.
TEST(DeviceInformation, OpeningTheRowsDeviceSetsItsStatus) {
    struct Case {
        bool eip;
        const char* entries;
        const char* status; // a pattern
    };
    const Case cases[] = {
        {true, kSimAtLoopback, "^online \\d\\d:\\d\\d:\\d\\d \\(EtherNet/IP\\)$"},
        {false, kSimAtLoopback, "^online \\d\\d:\\d\\d:\\d\\d \\(Modbus TCP\\)$"},
        {false, "", "^answering at 127\\.0\\.0\\.1, not verified \\(Modbus TCP\\)$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        NeighbourTable table(c.entries);
        ASSERT_TRUE(table.ok);
        SimThread sim(LoopbackSimConfig());
        ASSERT_TRUE(sim.started());
        MainOnSimulator m(sim, c.eip);
        m.model.bindingWatch().SetLooking(true);
        m.model.bindingWatch().SetNeighbourTable(table.path());
        ASSERT_TRUE(m.main.OnInitDialog());
        m.AddRow();
        m.model.setupList().SelectRow(0);
        whenWindowOpens([](QWidget* device) { QTest::keyClick(device, Qt::Key_Escape); }, 10000);
        m.main.OnDeviceInformation();
        const QString status = m.model.setupList().text(0, CSetupListModel::ColStatus);
        EXPECT_TRUE(QRegularExpression(c.status).match(status).hasMatch()) << status.toStdString();
        EXPECT_TRUE(m.sent.sent.empty());
    }
}
