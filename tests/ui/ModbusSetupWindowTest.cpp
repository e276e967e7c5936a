#include "CSimDevice.h"
#include "sim/SimThread.h"
#include "support/DeviceWindowHarness.h"
#include "support/RecordingMessageSink.h"
#include "support/ScriptedModbusServer.h"
#include "support/TableRows.h"
#include "support/WidgetTestHelpers.h"
#include "support/WindowWatcher.h"
#include "ui/CModbusSetupDlg.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using namespace devicewindow;
using namespace widgettest;

using Bytes = ScriptedModbusServer::Bytes;

// A device whose writes and reads the test sees: reads answer from a small register file,
// writes are recorded and stored; refuseWrites answers them with exception 2 (illegal data
// address) instead.
struct RecordingDevice {
    explicit RecordingDevice(bool answerInfo = true) : answerInfo(answerInfo) {}
    std::atomic<int> writes{0};
    std::atomic<int> bootp{1};
    std::atomic<int> arp{0};
    std::atomic<bool> refuseWrites{false};
    bool answerInfo;
    ScriptedModbusServer server{[this](int fd, const Bytes& r) {
        const int first = (r[8] << 8) | r[9];
        const int quantity = (r[10] << 8) | r[11];
        if (r[7] == 0x10) {
            ++writes;
            if (refuseWrites) {
                ScriptedModbusServer::Write(fd, Bytes({r[0], r[1], 0, 0, 0, 3, 1, 0x90, 2}));
                return;
            }
            (first == 0x1045 ? bootp : arp) = (r[13] << 8) | r[14];
            ScriptedModbusServer::Write(fd, ScriptedModbusServer::Echo(r));
            return;
        }
        if (r[7] == 0x08) {
            ScriptedModbusServer::Write(fd, ScriptedModbusServer::Echo(r));
            return;
        }
        if (first != 0x1003 && !answerInfo)
            return;
        std::vector<std::uint16_t> values(std::size_t(quantity), 0);
        if (first == 0x1045)
            values[0] = std::uint16_t(bootp);
        if (first == 0x1046)
            values[0] = std::uint16_t(arp);
        if (first == 0x1003)
            values[0] = 0x0203;
        ScriptedModbusServer::Write(fd, ScriptedModbusServer::ReadAnswer(r, values));
    }};
};

std::unique_ptr<CModbusSetupDlg> window(RecordingMessageSink& messages, quint16 port) {
    return devicewindow::Make<CModbusSetupDlg>(messages, port);
}

TEST(ModbusSetupWindow, OpeningReadsTheDeviceFromTheSimulator) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started());
    RecordingMessageSink messages;
    auto w = window(messages, sim.modbusPort());
    ASSERT_TRUE(w->OnInitDialog());
    // The caption, then the row's MAC and the product; this window was given no EtherNet/IP
    // port, so no serial number is read.
    EXPECT_EQ(w->windowTitle(),
              "Modbus TCP/IP \u2014 127.0.0.1 02-54-57-00-00-01 - Virtual I/O Adapter");
    EXPECT_EQ(label(w.get(), "serialNumber"), "not known");
    EXPECT_EQ(label(w.get(), "mac"), "02-54-57-00-00-01");
    EXPECT_EQ(label(w.get(), "ip"), "127.0.0.1");
    EXPECT_EQ(label(w.get(), "mask"), "255.0.0.0");
    EXPECT_EQ(label(w.get(), "gateway"), "127.0.0.254");
    EXPECT_EQ(label(w.get(), "adapterName"), "Virtual I/O Adapter");
    EXPECT_EQ(label(w.get(), "revision"), "1.005");
    EXPECT_EQ(label(w.get(), "releaseDate"), "(08/13/2018)");
    EXPECT_TRUE(box(w.get(), "enableBootp")->isChecked());
    EXPECT_TRUE(messages.texts.isEmpty());
}

// A window given an address text that is not a dotted IPv4 address opens as for a device it
// cannot reach, and a click says why without trying to connect.
TEST(ModbusSetupWindow, AnAddressTextThatIsNoAddressIsNeverConnected) {
    RecordingDevice device;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    w->m_strIp = "device.example";
    ASSERT_TRUE(w->OnInitDialog());
    EXPECT_EQ(label(w.get(), "revision"), "00.000");
    w->show();
    box(w.get(), "enableArp")->click();
    EXPECT_TRUE(box(w.get(), "enableArp")->isChecked()) << "the box keeps its click";
    EXPECT_EQ(label(w.get(), "resultText"),
              "The device did not confirm the change: not sent: not an IPv4 address");
    EXPECT_EQ(device.server.connections(), 0);
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST(ModbusSetupWindow, SwitchesFollowTheRegistersAndClicksWriteAtOnce) {
    RecordingDevice device;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    ASSERT_TRUE(ReadAndShow(*w));
    EXPECT_TRUE(box(w.get(), "enableBootp")->isChecked());
    EXPECT_FALSE(box(w.get(), "enableArp")->isChecked());

    box(w.get(), "enableArp")->click();
    EXPECT_EQ(device.writes, 1);
    EXPECT_EQ(device.arp, 1);
    EXPECT_TRUE(box(w.get(), "enableArp")->isChecked());
    EXPECT_EQ(label(w.get(), "resultText"), "ARP enabled in 02-54-57-00-00-01 (127.0.0.1)");

    device.refuseWrites = true;
    box(w.get(), "enableBootp")->click();
    EXPECT_EQ(device.writes, 2);
    EXPECT_TRUE(box(w.get(), "enableBootp")->isChecked()) << "a refused write puts it back";
    EXPECT_EQ(label(w.get(), "resultText"),
              "The device refused the change: Modbus exception 02 (illegal data address)");

    device.refuseWrites = false;
    box(w.get(), "enableBootp")->click();
    EXPECT_EQ(device.writes, 3);
    EXPECT_EQ(device.bootp, 0);
    EXPECT_EQ(label(w.get(), "resultText"), "BOOTP disabled in 02-54-57-00-00-01 (127.0.0.1)")
        << "a change that was made says so";
}

// Reading and writing wait for the device without the event loop's input: the wait cursor
// and the line under the buttons say so while it lasts, and the cursor is back afterwards
// whichever way the wait ended.
TEST(ModbusSetupWindow, WaitsShowTheWaitCursorAndWhatIsAsked) {
    RecordingDevice device;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    QLabel* line = w->findChild<QLabel*>("resultText");
    ASSERT_NE(line, nullptr);
    WaitWatch seen(line);
    ASSERT_TRUE(w->OnInitDialog());
    EXPECT_TRUE(seen.SawWaitCursor());
    EXPECT_EQ(seen.texts(), QStringList({"Reading from 127.0.0.1"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(line->text(), "");

    w->show();
    seen.Clear();
    box(w.get(), "enableArp")->click();
    EXPECT_TRUE(seen.SawWaitCursor());
    EXPECT_EQ(seen.texts(), QStringList({"Writing to 127.0.0.1"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A device that cannot be read: the message, and the cursor is back.
    RecordingDevice mute(false);
    auto unread = window(messages, mute.server.port());
    EXPECT_FALSE(unread->OnInitDialog());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ModbusSetupWindow, CloseWritesBothSwitchesAndEscapeWritesNothing) {
    RecordingDevice device;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    ASSERT_TRUE(ReadAndShow(*w));
    device.bootp = 0; // changed behind the window's back: Close writes what it shows
    device.arp = 1;
    Click(w.get(), "close");
    EXPECT_EQ(device.writes, 2);
    EXPECT_EQ(device.bootp, 1);
    EXPECT_EQ(device.arp, 0);
    EXPECT_EQ(w->result(), QDialog::Accepted);

    auto again = window(messages, device.server.port());
    ASSERT_TRUE(ReadAndShow(*again));
    QTest::keyClick(again.get(), Qt::Key_Escape);
    EXPECT_FALSE(again->isVisible());
    EXPECT_EQ(device.writes, 2);
}

// Close writes what the boxes show; a write the device does not take keeps the window open
// with the boxes as they were and the reason under the buttons. Close again, once the device
// takes it, closes.
TEST(ModbusSetupWindow, CloseThatTheDeviceRefusesKeepsTheWindowOpen) {
    RecordingDevice device;
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    ASSERT_TRUE(ReadAndShow(*w));
    device.refuseWrites = true;
    Click(w.get(), "close");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(device.writes, 2) << "both switches are tried";
    EXPECT_TRUE(box(w.get(), "enableBootp")->isChecked());
    EXPECT_FALSE(box(w.get(), "enableArp")->isChecked());
    EXPECT_EQ(label(w.get(), "resultText"),
              "The device refused the change: Modbus exception 02 (illegal data address)");
    EXPECT_TRUE(messages.texts.isEmpty());

    device.refuseWrites = false;
    Click(w.get(), "close");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_EQ(device.writes, 4);
}

TEST(ModbusSetupWindow, UnreachableDeviceOpensWithPlaceholdersAndClicksStay) {
    RecordingMessageSink messages;
    auto w = window(messages, freePort());
    ASSERT_TRUE(ReadAndShow(*w));
    EXPECT_EQ(label(w.get(), "adapterName"), "Network Adatper Name");
    EXPECT_EQ(label(w.get(), "revision"), "00.000");
    EXPECT_EQ(label(w.get(), "releaseDate"), "(00/00/0000)");
    EXPECT_FALSE(box(w.get(), "enableArp")->isChecked());
    box(w.get(), "enableArp")->click();
    EXPECT_TRUE(box(w.get(), "enableArp")->isChecked()) << "the box keeps its new state";
    EXPECT_EQ(label(w.get(), "resultText"),
              "The device did not confirm the change: connection refused");
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST(ModbusSetupWindow, DeviceThatAnswersTheProbeOnlyGivesTheMessageAndNoWindow) {
    RecordingDevice device(false);
    RecordingMessageSink messages;
    auto w = window(messages, device.server.port());
    EXPECT_EQ(w->Run(), QDialog::Rejected);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(
        messages.texts,
        QStringList(
            {"Cannot read device information\r\n127.0.0.1: no "
             "answer within 50 ms"
             "\r\nThe device accepted the connection but did not answer in time: a longer \"Modbus "
             "answer wait (ms)\" in Settings gives it more time."}));
}

TEST(ModbusSetupWindow, AcknowledgedRebootClosesTheWindow) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started());
    RecordingMessageSink messages;
    auto w = window(messages, sim.modbusPort());
    ASSERT_TRUE(ReadAndShow(*w));
    messages.answers = {true};
    Click(w.get(), "rebootDevice");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_TRUE(w->RebootSent());
}

// Enter runs the button that has the focus; on a switch it means Close, the default.
TEST(ModbusSetupWindow, EnterActivatesTheFocusedButton) {
    struct Case {
        std::vector<const char*> focusPath; // the focus goes to each in turn; Enter on the last
        QDialog::DialogCode result;
        int writes; // Close writes both switches, a reboot none
    };
    const Case cases[] = {
        {{"close"}, QDialog::Accepted, 2},
        {{"rebootDevice"}, QDialog::Rejected, 0},
        {{"enableArp"}, QDialog::Accepted, 2},
        {{"rebootDevice", "enableBootp"}, QDialog::Accepted, 2},
    };
    for (const Case& c : cases) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(testing::Message() << c.focusPath.back() << " after "
                                            << c.focusPath.size() - 1 << ", key " << key);
            RecordingDevice device;
            RecordingMessageSink messages;
            auto w = window(messages, device.server.port());
            ASSERT_TRUE(ReadAndShow(*w));
            messages.answers = {true}; // to the reboot's question
            QWidget* target = nullptr;
            ASSERT_TRUE(FocusAlong(w.get(), c.focusPath, &target));
            QTest::keyClick(target, key);
            EXPECT_FALSE(w->isVisible());
            EXPECT_EQ(w->result(), c.result);
            EXPECT_EQ(device.writes, c.writes);
        }
    }
}

// ---- Device Information from the main window ----

// The main window with a device that is not there above the Modbus device, which is selected.
class DeviceInformationTest : public ::testing::Test {
protected:
    void open(quint16 modbusPort) {
        m.UsePorts(freePort(), modbusPort);
        ASSERT_TRUE(main->OnInitDialog());
        tablerows::Append(m.model.setupList(), {"00-00-00-00-00-09", "127.0.0.9", "", ""}, "1");
        m.AddRow();
    }
    MainWindowOnLoopback m;
    CTarnwickDlg* const main = &m.main;
    RecordingMessageSink& messages = m.messages;
};

TEST_F(DeviceInformationTest, ModbusDeviceOpensTheModbusWindow) {
    SimConfig config = LoopbackSimConfig();
    config.m_protocols = SimProtocols::Modbus;
    SimThread sim(config);
    ASSERT_TRUE(sim.started());
    open(sim.modbusPort());
    QString title, ip;
    whenWindowOpens([&](QWidget* w) {
        title = w->windowTitle();
        ip = label(w, "ip");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    main->OnDeviceInformation();
    // A Modbus-only device has no Identity object to give a serial number.
    EXPECT_EQ(title, "Modbus TCP/IP \u2014 127.0.0.1 02-54-57-00-00-01 - Virtual I/O Adapter");
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_TRUE(messages.texts.isEmpty());
}

// A device behind a slow link answers each request 200 ms late: at the default wait of 50 ms
// it is not found; with the Modbus answer wait set to 500 ms its window opens with what it
// read.
TEST_F(DeviceInformationTest, SlowModbusDeviceIsReadOnceTheWaitIsLongEnough) {
    SimConfig config = LoopbackSimConfig();
    config.m_protocols = SimProtocols::Modbus;
    config.m_faults.m_nDelayMs = 200;
    SimThread sim(config);
    ASSERT_TRUE(sim.started());
    open(sim.modbusPort());
    main->OnDeviceInformation();
    EXPECT_EQ(
        messages.texts,
        QStringList(
            {"Cannot connect to device.\r\n127.0.0.1: EtherNet/IP: connection "
             "refused; Modbus TCP: no answer within 50 ms"
             "\r\nThe device accepted the connection but did not answer in time: a longer \"Modbus "
             "answer wait (ms)\" in Settings gives it more time."}));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DeviceSettingsFile file(dir.filePath("tarnwick.conf"));
    DeviceSettings slow;
    slow.m_nModbusWaitMs = 500;
    ASSERT_TRUE(file.Save(slow));
    main->UseDeviceSettings(file);
    messages.texts.clear();
    QString title, name;
    whenWindowOpens(
        [&](QWidget* w) {
            title = w->windowTitle();
            name = label(w, "adapterName");
            QTest::keyClick(w, Qt::Key_Escape);
        },
        10000);
    main->OnDeviceInformation();
    EXPECT_EQ(title, "Modbus TCP/IP \u2014 127.0.0.1 02-54-57-00-00-01 - Virtual I/O Adapter");
    EXPECT_EQ(name, "Virtual I/O Adapter");
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('|').toStdString();
}

TEST_F(DeviceInformationTest, RebootFromTheWindowIsSaidInTheStatusLine) {
    SimConfig config = LoopbackSimConfig();
    config.m_protocols = SimProtocols::Modbus;
    SimThread sim(config);
    ASSERT_TRUE(sim.started());
    open(sim.modbusPort());
    const QString before = main->StatusText();

    whenWindowOpens([&](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    main->OnDeviceInformation();
    EXPECT_EQ(main->StatusText(), before) << "closing the window says nothing";

    bool closed = false;
    messages.answers = {true}; // to the reboot's question
    whenWindowOpens([&](QWidget* w) {
        Click(w, "rebootDevice");
        closed = !w->isVisible();
    });
    main->OnDeviceInformation();
    EXPECT_TRUE(closed);
    const QStringList lines = main->StatusText().split('\n');
    EXPECT_EQ(lines[0], before.split('\n')[0] + "  |  Reboot sent to 127.0.0.1");
    EXPECT_EQ(messages.texts, messages.questions) << "the reboot's question, and no message";
}

// Before the window shows, the main window's status line says what is being asked, and it
// is itself again once the window is gone.
TEST_F(DeviceInformationTest, FirstReadIsSaidInTheMainWindowsStatusLine) {
    SimConfig config = LoopbackSimConfig();
    config.m_protocols = SimProtocols::Modbus;
    SimThread sim(config);
    ASSERT_TRUE(sim.started());
    open(sim.modbusPort());
    ASSERT_TRUE(m.ShowAndWatchStatusLine());
    auto* statusLine = main->findChild<QLabel*>("statusLine");
    const QString before = statusLine->text();
    const PaintedTexts& painted = *m.statusLine;
    whenWindowOpens([&](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    main->OnDeviceInformation();
    EXPECT_EQ(painted.texts.mid(0, 2),
              QStringList({"Connecting to 127.0.0.1", "Reading from 127.0.0.1"}))
        << painted.texts.join('|').toStdString();
    EXPECT_EQ(statusLine->text(), before);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DeviceInformationTest, DeviceServingNeitherProtocolGivesOneMessage) {
    open(freePort());
    int windows = 0;
    QTimer opened;
    QObject::connect(&opened, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget())
            ++windows;
    });
    opened.start(1);
    main->OnDeviceInformation();
    EXPECT_EQ(
        messages.texts,
        QStringList({"Cannot connect to device.\r\n127.0.0.1: connection refused"
                     "\r\nNo connection to the device: check its address, its cable and the "
                     "interface; over a "
                     "slow link a longer \"EtherNet/IP answer bound (ms)\" in Settings helps."}));
    EXPECT_EQ(windows, 0);
}

TEST_F(DeviceInformationTest, UnreadableDeviceMessageBelongsToTheShownMainWindow) {
    RecordingDevice device(false); // answers the probe, not the window's reads
    open(device.server.port());
    main->show();
    main->OnDeviceInformation();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].startsWith("Cannot read device information\r\n"))
        << "the message, then why: " << messages.texts[0].toStdString();
    EXPECT_EQ(messages.owners, QList<QWidget*>({main}));
    EXPECT_TRUE(messages.owners[0]->isVisible());
}

} // namespace
