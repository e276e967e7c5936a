#include "sim/SimThread.h"
#include "support/NeighbourTable.h"
#include "support/WindowWatcher.h"
#include "support/X11Keys.h"
#include "ui/CEipSetupDlg.h"
#include "ui/CModbusSetupDlg.h"
#include "ui/CQtMessageSink.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The device windows on a real X server, driven from its keyboard, against a simulated device
// on loopback: their titles name the device, Tab from the last switch reaches Close, and
// Reboot Device asks first, No being the answer Enter gives.
namespace {

using namespace x11keys;

constexpr char kIp[] = "127.0.0.1";
constexpr char kMac[] = "02-54-57-00-00-01";

struct Window {
    const char* caption;
    const char* lastSwitch;
    std::function<std::unique_ptr<QDialog>(CMessageSink&, SimThread&, const QString& table)> open;
};

const Window kWindows[] = {
    {"EtherNet/IP", "enableRunIdleOutput",
     [](CMessageSink& sink, SimThread& sim, const QString& table) -> std::unique_ptr<QDialog> {
         auto w = std::make_unique<CEipSetupDlg>(sink, sim.eipPort());
         w->SetNeighbourTable(table);
         w->m_strMac = kMac;
         w->m_strIp = kIp;
         w->m_strHostIp = kIp;
         if (!w->OnInitDialog())
             return nullptr;
         return w;
     }},
    {"Modbus TCP/IP", "enableArp",
     [](CMessageSink& sink, SimThread& sim, const QString& table) -> std::unique_ptr<QDialog> {
         auto w = std::make_unique<CModbusSetupDlg>(sink, sim.modbusPort());
         w->SetNeighbourTable(table);
         w->SetEipPort(sim.eipPort());
         w->m_strMac = kMac;
         w->m_strIp = kIp;
         if (!w->OnInitDialog())
             return nullptr;
         return w;
     }},
};

int reboots(SimThread& sim) {
    return int(sim.lines().filter(QStringLiteral("rebooting")).size());
}

class X11DeviceWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        ASSERT_TRUE(table.ok);
    }

    // The window read from the device, shown and active, with the focus on its last switch.
    std::unique_ptr<QDialog> openAtLastSwitch(const Window& w) {
        std::unique_ptr<QDialog> window = w.open(sink, sim, table.path());
        if (!window)
            return nullptr;
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        window->findChild<QCheckBox*>(QLatin1String(w.lastSwitch))->setFocus();
        return window;
    }

    SimThread sim{LoopbackSimConfig()};
    NeighbourTable table{kSimAtLoopback};
    CQtMessageSink sink;
    KeyCounter counter;
};

TEST_F(X11DeviceWindows, TitlesNameTheDeviceByAddressAndMac) {
    for (const Window& w : kWindows) {
        SCOPED_TRACE(w.caption);
        const std::unique_ptr<QDialog> window = openAtLastSwitch(w);
        ASSERT_NE(window, nullptr);
        const QString title = QString::fromUtf8(w.caption) +
                              QStringLiteral(" \u2014 127.0.0.1 02-54-57-00-00-01 - 0x57000001 - "
                                             "Virtual I/O Adapter");
        EXPECT_EQ(titleProperty(window.get(), "_NET_WM_NAME"), title);
        EXPECT_EQ(titleProperty(window.get(), "WM_NAME"), title);
    }
}

// Tab from the last switch lands on Close, and Space there closes the window as Close does:
// the device is not rebooted.
TEST_F(X11DeviceWindows, TabFromTheLastSwitchThenSpaceClosesWithoutAReboot) {
    for (const Window& w : kWindows) {
        SCOPED_TRACE(w.caption);
        const std::unique_ptr<QDialog> window = openAtLastSwitch(w);
        ASSERT_NE(window, nullptr);
        sendKeys(counter, "key", {"Tab"}, 1);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "close");
        sendKeys(counter, "key", {"space"}, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
        EXPECT_EQ(window->result(), QDialog::Accepted);
        EXPECT_EQ(reboots(sim), 0);
    }
}

// Space on Reboot Device asks first; the question's default is No, so Enter sends nothing and
// the window stays open.
TEST_F(X11DeviceWindows, RebootAsksFirstAndEnterAnswersNo) {
    for (const Window& w : kWindows) {
        SCOPED_TRACE(w.caption);
        const std::unique_ptr<QDialog> window = openAtLastSwitch(w);
        ASSERT_NE(window, nullptr);
        sendKeys(counter, "key", {"Tab"}, 1);
        sendKeys(counter, "key", {"Tab"}, 1);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        ASSERT_EQ(QApplication::focusWidget()->objectName(), "rebootDevice");
        QString question, defaultButton;
        whenWindowOpens([&](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(message, nullptr);
            question = message->text();
            if (message->defaultButton())
                defaultButton = message->defaultButton()->text();
            EXPECT_TRUE(QTest::qWaitForWindowActive(box));
            // Enter as a QTest key on the box's X window: an xdotool key sent from inside the
            // question's own event loop did not reach it on Xvfb.
            QWidget* focus = box->focusWidget();
            QTest::keyClick(focus ? focus : box, Qt::Key_Return);
            if (!QTest::qWaitFor([box] { return !box->isVisible(); }, 5000)) {
                ADD_FAILURE() << "Enter did not answer the question";
                if (message)
                    message->done(QMessageBox::No); // fail rather than hang
            }
        });
        sendKeys(counter, "key", {"space"}, 1);
        EXPECT_EQ(question, "Reboot the device 02-54-57-00-00-01 (127.0.0.1)?\nIt stops its I/O "
                            "and is offline until it has started again.");
        EXPECT_EQ(defaultButton.remove('&'), "No");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 5000));
        EXPECT_TRUE(window->isVisible()) << "No leaves the window open";
        QTest::qWait(100);
        EXPECT_EQ(reboots(sim), 0) << "No sends nothing";
    }
}

} // namespace
