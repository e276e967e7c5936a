/*
 * Checks on a real X server how the program's windows appear to the server and answer its
 * keyboard. Titles are read back from the server as window properties, so a caption counts only
 * once it has arrived there. Keys go through the server's keyboard to the window holding the input
 * focus, so the key tests wait for an active window, the title tests only for an exposed one. The
 * device windows read a simulated device before they are shown, since their titles carry its
 * answers.
 */
#include "sim/SimThread.h"
#include "support/NeighbourTable.h"
#include "support/QtPrinters.h"
#include "support/RecordingMessageSink.h"
#include "support/WindowWatcher.h"
#include "support/X11Keys.h"
#include "ui/CEipSetupDlg.h"
#include "ui/CModbusSetupDlg.h"
#include "ui/CQtMessageSink.h"
#include "ui/FocusChains.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using x11keys::KeyCounter;
using x11keys::sendKeys;
using x11keys::titleProperty;

// Window managers read _NET_WM_NAME, the UTF-8 title, or the older WM_NAME, so both must carry the
// whole caption, with the long dash of the device titles.
void expectTitle(const QWidget* window, const QString& caption) {
    EXPECT_EQ(titleProperty(window, "_NET_WM_NAME"), caption);
    EXPECT_EQ(titleProperty(window, "WM_NAME"), caption);
}

TEST(X11Windows, EveryWindowsTitleIsItsCaption) {
    for (const focuschain::Case& c : focuschain::cases()) {
        SCOPED_TRACE(c.window);
        // Declared before the window, so it is destroyed after it and outlives anything the window
        // borrows from it.
        focuschain::Env env;
        const std::unique_ptr<QWidget> window = c.open(env);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_EQ(window->windowTitle(), c.window);
        expectTitle(window.get(), QString::fromUtf8(c.window));
    }
}

// Device windows open at once, as the window manager's bars show them: each title is its
// caption, then the MAC, serial number and product of the device it talks to. The windows read
// a simulated device on loopback; the one opened for an address, with no row and no neighbour
// entry, has the MAC from the device's Ethernet Link object.
TEST(X11Windows, DeviceWindowTitlesNameTheirDevices) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    const NeighbourTable none("");
    ASSERT_TRUE(none.ok);
    RecordingMessageSink messages;
    const QString ip = QStringLiteral("127.0.0.1");
    const QString mac = QStringLiteral("02-54-57-00-00-01");

    // Only fills in the fields; they must be set before OnInitDialog, which is called further
    // down.
    const auto eipWindow = [&](const QString& rowMac) {
        auto w = std::make_unique<CEipSetupDlg>(messages, sim.eipPort());
        w->SetNeighbourTable(none.path());
        w->m_strMac = rowMac;
        w->m_strIp = ip;
        w->m_strHostIp = ip;
        return w;
    };
    const auto forRow = eipWindow(mac);
    const auto forAddress = eipWindow(QString());
    CModbusSetupDlg modbus(messages, sim.modbusPort());
    modbus.SetNeighbourTable(none.path());
    modbus.SetEipPort(sim.eipPort());
    modbus.m_strMac = mac;
    modbus.m_strIp = ip;

    struct Case {
        const char* what;
        QDialog* window;
        const char* title;
    };
    const Case cases[] = {
        {"EtherNet/IP, for the row", forRow.get(),
         "EtherNet/IP \u2014 127.0.0.1 02-54-57-00-00-01 - 0x57000001 - Virtual I/O Adapter"},
        {"EtherNet/IP, for the address", forAddress.get(),
         "EtherNet/IP \u2014 127.0.0.1 02-54-57-00-00-01 - 0x57000001 - Virtual I/O Adapter"},
        {"Modbus TCP/IP", &modbus,
         "Modbus TCP/IP \u2014 127.0.0.1 02-54-57-00-00-01 - 0x57000001 - Virtual I/O Adapter"},
    };
    // Each window is read from the device, then all are shown, and only then are titles compared,
    // so the windows are open side by side during the checks.
    ASSERT_TRUE(forRow->OnInitDialog());
    ASSERT_TRUE(forAddress->OnInitDialog());
    ASSERT_TRUE(modbus.OnInitDialog());
    for (const Case& c : cases)
        c.window->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
        expectTitle(c.window, QString::fromUtf8(c.title));
    }
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('|').toStdString();
}

TEST(X11Windows, MessageBoxTitleIsTheCaption) {
    CQtMessageSink sink;
    bool seen = false;
    // Registered before Warning is called, because seen is checked as soon as Warning returns: the
    // box has to open, be checked and be rejected within that call.
    whenWindowOpens([&](QWidget* box) {
        seen = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        expectTitle(box, messages::kCaption);
        qobject_cast<QDialog*>(box)->reject();
    });
    sink.Warning(nullptr, messages::kCaption, messages::kMacIsFalse);
    EXPECT_TRUE(seen);
}

TEST(X11Windows, TabKeysWalkEveryWindowsFocusChain) {
    KeyCounter counter;
    for (const focuschain::Case& c : focuschain::cases()) {
        SCOPED_TRACE(c.window);
        focuschain::Env env;
        const std::unique_ptr<QWidget> window = c.open(env);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // walk chooses the direction of each step and the callback turns it into Tab or shift+Tab.
        // The result must match the walk worked out from the same chain.
        const QStringList visited = focuschain::walk(c.chain.size(), [&counter](bool forward) {
            sendKeys(counter, "key", {forward ? "Tab" : "shift+Tab"}, 1);
        });
        EXPECT_EQ(visited, focuschain::expectedWalk(c.chain));
    }
}

// The hint for a part over 255 is a window of its own; it stays up through the release of
// the refused key and the keys after it, as a tool tip would not.
TEST(X11Windows, APartOver255IsRefusedWithAHintThatStaysUp) {
    KeyCounter counter;
    CIpAddressEdit edit;
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    edit.part(0)->setFocus();
    // Six characters, hence the 6. "10." fills part 0 and moves on to part 1, where "30" is
    // accepted; the last 0 would make 300, so it is refused, and both the text 30 and the focus
    // stay where they were.
    sendKeys(counter, "type", {"10.300"}, 6);
    EXPECT_EQ(edit.part(1)->text(), "30");
    EXPECT_EQ(QApplication::focusWidget(), edit.part(1));
    auto* hint = edit.findChild<QLabel*>("partHint");
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hint));
    EXPECT_EQ(hint->text(), "300 is not a valid part: enter a number from 0 to 255");
    sendKeys(counter, "key", {"Right"}, 1);
    EXPECT_TRUE(hint->isVisible());
}

} // namespace
