#include "CSimDevice.h"
#include "sim/SimThread.h"
#include "support/DeviceWindowHarness.h"
#include "support/RecordingMessageSink.h"
#include "support/ScriptedEipServer.h"
#include "support/ScriptedModbusServer.h"
#include "support/WidgetTestHelpers.h"
#include "support/WindowWatcher.h"
#include "ui/CEipSetupDlg.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

using namespace devicewindow;
using namespace widgettest;

using Bytes = ScriptedEipServer::Bytes;

// The peer runs on a thread of its own: give it a moment to see what was sent last.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 100 && !condition(); ++i)
        QTest::qWait(10);
    return condition();
}

// A device that answers from a few attributes and records the writes it gets, in order.
struct ScriptedAdapter {
    std::atomic<std::uint8_t> configControl{0x01};
    std::atomic<bool> refuseWrites{false};
    std::atomic<bool> failName{false};
    std::atomic<bool> mute{false};
    ScriptedEipServer server{[this](int fd, const Bytes& m, const Bytes& cip) {
        if (mute)
            return;
        // Service, path size, then 8-bit class, instance and attribute segments.
        const std::uint8_t service = cip[0];
        const int cls = cip[3];
        const int attr = cip.size() > 7 && cip[6] == 0x30 ? cip[7] : 0;
        Bytes data;
        std::uint8_t status = 0;
        if (service == 0x10) {
            status = refuseWrites ? 0x0E : 0;
        } else if (service == 0x0E) {
            if (cls == 0x70 && attr == 160)
                data = {0x57, 0x54};
            else if (cls == 1 && attr == 4)
                data = {3, 21};
            else if (cls == 1 && attr == 104)
                data = {0x31, 0x12, 0x99, 0x19};
            else if (cls == 1 && attr == 7 && !failName)
                data = {4, 'R', 'i', 'g', '7'};
            else if (cls == 0xF5 && attr == 3)
                data = {configControl, 0, 0, 0};
            else if (cls == 0x70 && (attr == 13 || attr == 14))
                data = {std::uint8_t(attr == 13 ? 0 : 1)};
            else
                status = 0x14;
        }
        ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, status, data));
    }};
    // The writes seen: service 0x10 requests.
    std::vector<Bytes> writes() {
        std::vector<Bytes> out;
        for (const Bytes& cip : server.cipRequests())
            if (cip[0] == 0x10 || cip[0] == 0x05)
                out.push_back(cip);
        return out;
    }
};

std::unique_ptr<CEipSetupDlg> window(RecordingMessageSink& messages, quint16 port) {
    return devicewindow::Make<CEipSetupDlg>(messages, port);
}

TEST(EipSetupWindow, OpeningReadsTheSevenValues) {
    ScriptedAdapter device;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    // While it waits, the wait cursor and the step being read show; both go once it is read.
    QLabel* line = w->findChild<QLabel*>("resultText");
    ASSERT_NE(line, nullptr);
    WaitWatch watch(line);
    ASSERT_TRUE(w->OnInitDialog());
    watch.Stop();
    const QStringList& steps = watch.texts();
    EXPECT_TRUE(watch.SawWaitCursor());
    EXPECT_EQ(steps.value(0), "Reading 1 of 7 from 127.0.0.1");
    EXPECT_EQ(steps.value(steps.size() - 1), "Reading 7 of 7 from 127.0.0.1");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(line->text(), "");
    // This device gives no serial number, so the title names it by the row's MAC and product.
    EXPECT_EQ(w->windowTitle(), "EtherNet/IP \u2014 127.0.0.1 02-54-57-00-00-01 - Rig7");
    EXPECT_EQ(label(w.get(), "mac"), "02-54-57-00-00-01");
    EXPECT_EQ(label(w.get(), "serialNumber"), "not known");
    EXPECT_EQ(label(w.get(), "gateway"), "127.0.0.254");
    EXPECT_EQ(label(w.get(), "adapterName"), "Rig7");
    EXPECT_EQ(label(w.get(), "revision"), "3.021");
    EXPECT_EQ(label(w.get(), "releaseDate"), " (12/31/1999)");
    EXPECT_TRUE(box(w.get(), "enableBootp")->isChecked()) << "0x01: the address by BOOTP";
    EXPECT_FALSE(box(w.get(), "enableRunIdleInput")->isChecked());
    EXPECT_TRUE(box(w.get(), "enableRunIdleOutput")->isChecked());
    // The seven values, then the Identity object's serial number (attribute 6), which names
    // the device for the checks before each write; the row's MAC needs no read.
    const std::vector<Bytes> requests = device.server.cipRequests();
    ASSERT_EQ(requests.size(), 8u);
    const Bytes& serialRead = requests.back();
    ASSERT_GT(serialRead.size(), 7u);
    EXPECT_EQ(serialRead[0], 0x0E) << "Get_Attribute_Single";
    EXPECT_EQ(serialRead[3], 0x01) << "the Identity object";
    EXPECT_EQ(serialRead[7], 0x06) << "its serial number";
    EXPECT_TRUE(eventually([&] { return device.server.unregistered() == 1; }))
        << "one group, closed once";
}

TEST(EipSetupWindow, CloseWritesAllThreeInOrder) {
    ScriptedAdapter device;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    ASSERT_TRUE(ReadAndShow(*w));
    Click(w.get(), "close");
    EXPECT_EQ(w->result(), QDialog::Accepted);
    const std::vector<Bytes> expected = {
        {0x10, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3, 0x11, 0, 0, 0},
        {0x10, 3, 0x20, 0x70, 0x24, 1, 0x30, 13, 0},
        {0x10, 3, 0x20, 0x70, 0x24, 1, 0x30, 14, 1},
    };
    EXPECT_EQ(device.writes(), expected);
}

// "Enable Bootp" shows whether the address comes by BOOTP, whatever the upper bits say, and
// Close alone never moves a device to another way of getting its address: a device on DHCP
// (method 2), which the box cannot show, is left as it is.
TEST(EipSetupWindow, BootpBoxFollowsTheConfigurationMethodAndCloseKeepsIt) {
    struct Case {
        std::uint8_t control;
        bool shown;
        int written; // the Configuration Control Close writes; -1: none
    };
    const Case cases[] = {
        {0x00, false, 0x10}, {0x01, true, 0x11}, {0x02, false, -1},
        {0x10, false, 0x10}, {0x11, true, 0x11}, {0x12, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "Configuration Control 0x" << std::hex << int(c.control));
        ScriptedAdapter device;
        device.configControl = c.control;
        RecordingMessageSink messages;
        auto w = window(messages, device.server.port());
        ASSERT_TRUE(ReadAndShow(*w));
        EXPECT_EQ(box(w.get(), "enableBootp")->isChecked(), c.shown);
        Click(w.get(), "close");
        EXPECT_EQ(w->result(), QDialog::Accepted);
        std::vector<Bytes> control;
        for (const Bytes& cip : device.writes())
            if (cip[3] == 0xF5)
                control.push_back(cip);
        if (c.written < 0) {
            EXPECT_TRUE(control.empty());
        } else {
            ASSERT_EQ(control.size(), 1u);
            EXPECT_EQ(control[0], Bytes({0x10, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3,
                                         std::uint8_t(c.written), 0, 0, 0}));
        }
        EXPECT_EQ(device.writes().size(), c.written < 0 ? 2u : 3u) << "Run/Idle both written";
    }
}

// Turning BOOTP on and off again on a DHCP device has changed it: Close then writes the box.
TEST(EipSetupWindow, CloseWritesTheBoxOnceItHasBeenUsed) {
    ScriptedAdapter device;
    device.configControl = 0x02;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    ASSERT_TRUE(ReadAndShow(*w));
    box(w.get(), "enableBootp")->click();
    box(w.get(), "enableBootp")->click();
    Click(w.get(), "close");
    std::vector<std::uint8_t> control;
    for (const Bytes& cip : device.writes())
        if (cip[3] == 0xF5)
            control.push_back(cip[8]);
    EXPECT_EQ(control, std::vector<std::uint8_t>({0x11, 0x10, 0x10}));
}

TEST(EipSetupWindow, RefusedOrUnansweredWritePutsTheBoxBack) {
    ScriptedAdapter device;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    ASSERT_TRUE(ReadAndShow(*w));
    device.refuseWrites = true;
    box(w.get(), "enableRunIdleInput")->click();
    EXPECT_FALSE(box(w.get(), "enableRunIdleInput")->isChecked());
    EXPECT_EQ(device.writes().size(), 1u);
    EXPECT_EQ(label(w.get(), "resultText"),
              "The device refused the change: general status 0x0E (attribute not settable)");

    // The device stops answering after the window opened: the box returns as well.
    device.refuseWrites = false;
    device.mute = true;
    box(w.get(), "enableRunIdleOutput")->click();
    EXPECT_TRUE(box(w.get(), "enableRunIdleOutput")->isChecked());
    EXPECT_EQ(label(w.get(), "resultText"),
              "The device did not confirm the change: no answer within 500 ms");
    EXPECT_TRUE(messages.texts.isEmpty()) << "no message either way";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    device.mute = false;
    box(w.get(), "enableRunIdleInput")->click();
    EXPECT_TRUE(box(w.get(), "enableRunIdleInput")->isChecked());
    EXPECT_EQ(label(w.get(), "resultText"),
              "Run/Idle header, input enabled in 02-54-57-00-00-01 (127.0.0.1)")
        << "a change that was made says so";
}

// Close writes what the boxes show; one write refused keeps the window open with the boxes as
// they were read and the first reason under the buttons.
TEST(EipSetupWindow, CloseThatTheDeviceRefusesKeepsTheWindowOpen) {
    ScriptedAdapter device;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    ASSERT_TRUE(ReadAndShow(*w));
    const bool input = box(w.get(), "enableRunIdleInput")->isChecked();
    device.refuseWrites = true;
    Click(w.get(), "close");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(box(w.get(), "enableRunIdleInput")->isChecked(), input);
    EXPECT_EQ(label(w.get(), "resultText"),
              "The device refused the change: general status 0x0E (attribute not settable)");
    EXPECT_TRUE(messages.texts.isEmpty());

    device.refuseWrites = false;
    Click(w.get(), "close");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Accepted);
}

TEST(EipSetupWindow, UnreadableDeviceGivesOnlyTheMessage) {
    ScriptedAdapter device;
    device.failName = true;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    EXPECT_EQ(w->Run(), QDialog::Rejected);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(messages.texts, QStringList({"Cannot read device information\r\n127.0.0.1: the "
                                           "device refused: general status 0x14 (attribute not "
                                           "supported)"}));
    EXPECT_TRUE(eventually([&] { return device.server.unregistered() == 1; }))
        << "the group is closed";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is back";
}

TEST(EipSetupWindow, RebootClosesWithoutWritesAndEscapeSendsNothing) {
    ScriptedAdapter device;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    ASSERT_TRUE(ReadAndShow(*w));
    messages.answers = {true};
    Click(w.get(), "rebootDevice");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_TRUE(w->RebootSent());
    ASSERT_EQ(device.writes().size(), 1u);
    EXPECT_EQ(device.writes()[0], Bytes({0x05, 2, 0x20, 0x01, 0x24, 1, 0}));

    auto again = window(messages, device.server.port());
    ASSERT_TRUE(ReadAndShow(*again));
    const std::size_t before = device.server.cipRequests().size();
    QTest::keyClick(again.get(), Qt::Key_Escape);
    EXPECT_FALSE(again->isVisible());
    EXPECT_FALSE(again->RebootSent());
    EXPECT_EQ(device.server.cipRequests().size(), before);
}

// Enter runs the button that has the focus; on a switch it means Close, the default, even
// after the focus has passed over Reboot Device on its way there.
TEST(EipSetupWindow, EnterActivatesTheFocusedButton) {
    const Bytes reset = {0x05, 2, 0x20, 0x01, 0x24, 1, 0};
    struct Case {
        std::vector<const char*> focusPath; // the focus goes to each in turn; the key to the last
        Qt::Key key;
        QDialog::DialogCode result;
        bool reset; // else the three writes of Close
    };
    const Case cases[] = {
        {{"close"}, Qt::Key_Return, QDialog::Accepted, false},
        {{"rebootDevice"}, Qt::Key_Return, QDialog::Rejected, true},
        {{"rebootDevice"}, Qt::Key_Enter, QDialog::Rejected, true},
        {{"enableBootp"}, Qt::Key_Return, QDialog::Accepted, false},
        {{"rebootDevice", "enableRunIdleOutput"}, Qt::Key_Enter, QDialog::Accepted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.focusPath.back() << " after " << c.focusPath.size() - 1
                                        << ", key " << c.key);
        ScriptedAdapter device;
        RecordingMessageSink messages;
        auto w = window(messages, device.server.port());
        ASSERT_TRUE(ReadAndShow(*w));
        messages.answers = {true}; // to the reboot's question
        QWidget* target = nullptr;
        ASSERT_TRUE(FocusAlong(w.get(), c.focusPath, &target));
        QTest::keyClick(target, c.key);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->result(), c.result);
        const std::vector<Bytes> writes = device.writes();
        if (c.reset) {
            EXPECT_EQ(writes, std::vector<Bytes>({reset}));
        } else {
            EXPECT_EQ(writes.size(), 3u);
            EXPECT_EQ(std::count(writes.begin(), writes.end(), reset), 0);
        }
    }
}

TEST(EipSetupWindow, SwitchesAgainstTheSimulator) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started());
    RecordingMessageSink messages;
    auto w = window(messages, sim.eipPort());
    ASSERT_TRUE(ReadAndShow(*w));
    EXPECT_EQ(label(w.get(), "adapterName"), "Virtual I/O Adapter");
    EXPECT_TRUE(box(w.get(), "enableBootp")->isChecked());
    box(w.get(), "enableBootp")->click();
    EXPECT_FALSE(box(w.get(), "enableBootp")->isChecked()) << "the device took the write";
    auto reread = window(messages, sim.eipPort());
    ASSERT_TRUE(reread->OnInitDialog());
    EXPECT_FALSE(box(reread.get(), "enableBootp")->isChecked());
}

// ---- Device Information end to end ----

TEST(DeviceInformationEip, EtherNetIpSimulatorOpensTheEtherNetIpWindow) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started());
    MainWindowOnLoopback m(sim.eipPort(), sim.modbusPort());
    CTarnwickDlg& main = m.main;
    const RecordingMessageSink& messages = m.messages;
    ASSERT_TRUE(main.OnInitDialog());
    m.AddRow();
    QString title;
    whenWindowOpens(
        [&](QWidget* w) {
            title = w->windowTitle();
            QTest::keyClick(w, Qt::Key_Escape);
        },
        10000);
    ASSERT_TRUE(m.ShowAndWatchStatusLine());
    const PaintedTexts& painted = *m.statusLine;
    main.OnDeviceInformation();
    // The caption first, then the row's MAC, the serial number and the product it read.
    EXPECT_EQ(title,
              "EtherNet/IP \u2014 127.0.0.1 02-54-57-00-00-01 - 0x57000001 - Virtual I/O Adapter");
    EXPECT_TRUE(messages.texts.isEmpty());
    EXPECT_FALSE(main.StatusText().contains("Reboot sent"));
    // The first read is said in the main window's status line, one request at a time.
    QStringList reads;
    for (int i = 1; i <= 7; ++i)
        reads << QStringLiteral("Reading %1 of 7 from 127.0.0.1").arg(i);
    EXPECT_EQ(painted.texts.mid(1, 7), reads) << painted.texts.join('|').toStdString();
    EXPECT_EQ(painted.texts.value(0), "Connecting to 127.0.0.1");

    m.messages.answers = {true}; // to the reboot's question
    whenWindowOpens([&](QWidget* w) { Click(w, "rebootDevice"); }, 10000);
    main.OnDeviceInformation();
    EXPECT_TRUE(main.StatusText().split('\n')[0].endsWith("  |  Reboot sent to 127.0.0.1"))
        << main.StatusText().toStdString();
}

// A text that looks like markup is shown as the device sent it, and its bytes are Latin-1:
// both windows, opened from the main window as the operator opens them.
TEST(DeviceInformationEip, DeviceTextsAreLatin1AndShownAsPlainText) {
    const QString name = QString::fromUtf8("<h1>Widg\u00e9t \u00ff</h1>");
    for (const SimProtocols protocols : {SimProtocols::Both, SimProtocols::Modbus}) {
        SCOPED_TRACE(protocols == SimProtocols::Both ? "EtherNet/IP" : "Modbus TCP");
        SimConfig config = LoopbackSimConfig();
        config.m_protocols = protocols;
        config.m_identity.m_strName = name;
        SimThread sim(config);
        ASSERT_TRUE(sim.started());
        MainWindowOnLoopback m(protocols == SimProtocols::Both ? sim.eipPort() : freePort(),
                               sim.modbusPort());
        CTarnwickDlg& main = m.main;
        const RecordingMessageSink& messages = m.messages;
        ASSERT_TRUE(main.OnInitDialog());
        m.AddRow();
        QString title, shown;
        QSize size, plainSize;
        whenWindowOpens(
            [&](QWidget* w) {
                title = w->windowTitle();
                auto* label = w->findChild<QLabel*>("adapterName");
                shown = label->text();
                // As rich text the heading would be one large word; as plain text the label
                // is exactly as large as a plain label with the same characters.
                QLabel plain;
                plain.setTextFormat(Qt::PlainText);
                plain.setFont(label->font());
                plain.setText(name);
                size = label->sizeHint();
                plainSize = plain.sizeHint();
                QTest::keyClick(w, Qt::Key_Escape);
            },
            10000);
        main.OnDeviceInformation();
        // The title is plain text too. The Modbus window has no EtherNet/IP port to ask the
        // serial number on, so it names the device by MAC and product only.
        EXPECT_EQ(title,
                  protocols == SimProtocols::Both
                      ? "EtherNet/IP \u2014 127.0.0.1 02-54-57-00-00-01 - 0x57000001 - " + name
                      : "Modbus TCP/IP \u2014 127.0.0.1 02-54-57-00-00-01 - " + name);
        EXPECT_EQ(shown, name);
        EXPECT_EQ(size, plainSize);
        EXPECT_TRUE(messages.texts.isEmpty());
    }
}

// The window that cannot read its device is never shown: its message belongs to the main
// window the operator is looking at.
TEST(DeviceInformationEip, UnreadableDeviceMessageBelongsToTheShownMainWindow) {
    ScriptedAdapter device;
    device.failName = true;
    MainWindowOnLoopback m(device.server.port(), freePort());
    CTarnwickDlg& main = m.main;
    const RecordingMessageSink& messages = m.messages;
    ASSERT_TRUE(main.OnInitDialog());
    main.show();
    m.AddRow();
    main.OnDeviceInformation();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].startsWith("Cannot read device information\r\n"))
        << "the message, then why: " << messages.texts[0].toStdString();
    EXPECT_EQ(messages.owners, QList<QWidget*>({&main}));
    EXPECT_TRUE(messages.owners[0]->isVisible());
}

// An address text that is not a dotted IPv4 address (typed in, or passed on by Find Devices)
// reaches no device by either protocol (a name would start a lookup nobody asked for), and the
// message says why; so does the device window given such a text. The device table itself holds
// only addresses.
TEST(DeviceInformationEip, AnAddressTextThatIsNoAddressReachesNoDevice) {
    ScriptedAdapter eip;
    ScriptedModbusServer modbus([](int fd, const Bytes& r) {
        ScriptedModbusServer::Write(fd, ScriptedModbusServer::ReadAnswer(r, {0x0105}));
    });
    for (const QString text : {"", "0000000000000000", "device.example"}) {
        SCOPED_TRACE(text.toStdString());
        MainWindowOnLoopback m(eip.server.port(), modbus.port());
        const RecordingMessageSink& messages = m.messages;
        ASSERT_TRUE(m.main.OnInitDialog());
        m.main.ShowDeviceInformation(text);
        EXPECT_EQ(messages.texts, QStringList{"Cannot connect to device.\r\n" + text +
                                              ": not sent: not an IPv4 address"});
    }

    RecordingMessageSink messages;
    auto w = window(messages, eip.server.port());
    w->m_strIp = "device.example";
    EXPECT_FALSE(w->OnInitDialog());
    EXPECT_EQ(messages.texts, QStringList{"Cannot read device information\r\ndevice.example: "
                                          "not sent: not an IPv4 address"});
    EXPECT_EQ(eip.server.connections(), 0);
    EXPECT_EQ(modbus.connections(), 0);
}

} // namespace
