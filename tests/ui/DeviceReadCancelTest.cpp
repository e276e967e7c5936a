#include "net/CWaitCancel.h"
#include "support/DeviceWindowHarness.h"
#include "support/ScriptedEipServer.h"
#include "ui/CEipSetupDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// A device read that does not end can be cancelled from the small window that comes up while
// it waits; everything else's input stays away until the wait is over.
namespace {

using namespace devicewindow;
using Bytes = std::vector<std::uint8_t>;

// Once the wait's window shows: types into elsewhere (which must not get it), then clicks
// the window's Cancel. shown tells whether it came up at all.
void CancelWhenTheWaitShows(QLineEdit* elsewhere, bool& shown) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, elsewhere, &shown] {
        QWidget* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "deviceWait" && w->isVisible())
                box = w;
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        shown = true;
        if (elsewhere)
            QTest::keyClicks(elsewhere, "12");
        auto* cancel = box->findChild<QPushButton*>("cancelWait");
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    poll->start(20);
}

TEST(DeviceReadCancel, CancelEndsTheWindowsReadAtOnce) {
    ScriptedEipServer silent([](int, const Bytes&, const Bytes&) {});
    RecordingMessageSink messages;
    auto w = Make<CEipSetupDlg>(messages, silent.port());
    DeviceSettings slow;
    slow.m_nEipBoundMs = 5000;
    w->SetDeviceSettings(slow);
    CWaitCancel cancel;
    w->SetCancel(&cancel);
    QLineEdit elsewhere;
    elsewhere.show();
    bool shown = false;
    CancelWhenTheWaitShows(&elsewhere, shown);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(w->OnInitDialog());
    EXPECT_LT(clock.elapsed(), 2500) << "ended by the cancel, not by the bound";
    EXPECT_TRUE(shown);
    EXPECT_TRUE(w->ReadCancelled());
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('|').toStdString();
    EXPECT_EQ(elsewhere.text(), "") << "typing elsewhere waited out the wait, and was dropped";
    EXPECT_EQ(silent.cipRequests().size(), 1u) << "nothing more was sent";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->objectName() == "deviceWait" && top->isVisible()) << "the box is gone";

    // Input reaches the program again once the wait is over.
    QTest::keyClicks(&elsewhere, "3");
    EXPECT_EQ(elsewhere.text(), "3");
}

// From the main window: the probe's wait is cancelled, no message comes, and the status line
// says so.
TEST(DeviceReadCancel, DeviceInformationsProbeCanBeCancelled) {
    ScriptedEipServer silent([](int, const Bytes&, const Bytes&) {});
    MainWindowOnLoopback m(silent.port(), widgettest::freePort());
    ASSERT_TRUE(m.main.OnInitDialog());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    m.main.UseDeviceSettings(DeviceSettingsFile(dir.filePath("tarnwick.conf")), 5000);
    m.AddRow();
    bool shown = false;
    CancelWhenTheWaitShows(nullptr, shown);
    QElapsedTimer clock;
    clock.start();
    m.main.OnDeviceInformation();
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(m.messages.texts.isEmpty()) << m.messages.texts.join('|').toStdString();
    EXPECT_TRUE(m.main.StatusText().split('\n')[0].endsWith("  |  127.0.0.1: cancelled"))
        << m.main.StatusText().toStdString();
    EXPECT_EQ(silent.cipRequests().size(), 1u);
}

} // namespace
