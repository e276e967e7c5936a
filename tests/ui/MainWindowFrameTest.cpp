#include "support/MainWindowRun.h"
#include "support/TableRows.h"
#include "support/WindowWatcher.h"
#include "ui/CStatusLine.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class MainWindowFrameTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString ini() const { return dir.filePath("tarnwick.conf"); }
    std::unique_ptr<MainWindowRun>
    Run(std::vector<AdapterInfo> adapters = MainWindowRun::TwoAdapters()) {
        auto run = std::make_unique<MainWindowRun>(ini(), std::move(adapters));
        EXPECT_TRUE(run->Open());
        return run;
    }
    QTemporaryDir dir;
};

// A larger font than the columns' pixel widths were made for: every column still opens wide
// enough for the texts it usually shows, the Status column included, and the device table
// needs no scroll bar across at the window's first size.
TEST_F(MainWindowFrameTest, ColumnsOpenWideEnoughForTheirTextsInAnyFont) {
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSize(before.pointSize() > 0 ? before.pointSize() * 3 / 2 : 15);
    QApplication::setFont(large);
    const auto run = Run();
    QApplication::setFont(before);
    auto* setup = run->Find<QTableView>("setupList");
    auto* history = run->Find<QTableView>("requestHistoryList");
    ASSERT_TRUE(setup && history);

    struct Case {
        QTableView* list;
        int column;
        const char* text;
    };
    const Case cases[] = {
        {setup, 1, "DD-DD-DD-DD-DD-DD"},
        {setup, 2, "255.255.255.255"},
        {setup, 4, "255.255.255.255"},
        {setup, 6, "online 18:18:51 (Modbus TCP)"},
        {setup, 6, "online 18:18:51 (EtherNet/IP)"},
        {history, 1, "23:59:59"},
        {history, 2, "DD-DD-DD-DD-DD-DD"},
        {history, 4, "4294967295"},
        {history, 5, "DISCOVER"},
        {history, 6, "BOOTREPLY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int needed = c.list->fontMetrics().horizontalAdvance(QLatin1String(c.text));
        EXPECT_GT(c.list->columnWidth(c.column), needed) << "column " << c.column;
    }
    QApplication::processEvents();
    EXPECT_EQ(setup->horizontalScrollBar()->maximum(), 0) << "the table opens cut on the right";
}

// The window opens at the size its layout gives it; the operator can make it larger, and the
// lists take the room: both grow in height by about the same, the last column stretches.
TEST_F(MainWindowFrameTest, TheListsTakeTheRoomOfALargerWindow) {
    const auto run = Run();
    CTarnwickDlg& window = run->window;
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    auto* setup = run->Find<QTableView>("setupList");
    auto* history = run->Find<QTableView>("requestHistoryList");
    ASSERT_TRUE(setup && history);
    const QSize opening = window.size();
    EXPECT_LT(window.minimumSize().height(), opening.height()) << "it can be made smaller too";
    EXPECT_GT(window.maximumSize().width(), opening.width() + 300);
    const QSize setupBefore = setup->size();
    const QSize historyBefore = history->size();
    const int statusBefore = setup->columnWidth(6);

    window.resize(opening + QSize(300, 200));
    QApplication::processEvents();
    const int setupGrew = setup->height() - setupBefore.height();
    const int historyGrew = history->height() - historyBefore.height();
    EXPECT_GT(setupGrew, 60);
    EXPECT_GT(historyGrew, 60);
    EXPECT_NEAR(setupGrew, historyGrew, (setupGrew + historyGrew) / 5)
        << "the lists share the height";
    EXPECT_GE(setup->width(), setupBefore.width() + 290);
    EXPECT_GE(setup->columnWidth(6), statusBefore + 290) << "Status takes the width";
}

// A second run on the same settings file opens at the size the first one was left with,
// whether it ended by the close box or by Escape; the first run ever opens at the layout's
// size, and the kept size disturbs no setting.
TEST_F(MainWindowFrameTest, TheWindowsSizeIsKeptAcrossRuns) {
    const std::pair<const char*, std::function<void(QWidget&)>> ends[] = {
        {"close box", [](QWidget& w) { w.close(); }},
        {"Escape", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
    };
    for (const auto& [way, end] : ends) {
        SCOPED_TRACE(way);
        QFile::remove(ini());
        QSize opening, left;
        {
            const auto first = Run();
            opening = first->window.size();
            // Smaller than it opened and than the screen (the test screen may be small).
            const QRect screen = first->window.screen()->availableGeometry();
            first->window.setGeometry(
                QRect(screen.topLeft() + QPoint(10, 40),
                      QSize(std::min(opening.width(), screen.width()) - 40,
                            std::min(opening.height(), screen.height()) - 100)));
            QApplication::processEvents();
            left = first->window.size();
            ASSERT_NE(left, opening);
            end(first->window);
            ASSERT_FALSE(first->window.isVisible());
        }
        const auto second = Run();
        EXPECT_EQ(second->window.size(), left);
        EXPECT_EQ(DeviceSettingsFile(ini()).Load(), DeviceSettings());
    }
}

// The server's interface in the main window: the binding windows' names, no choice until
// the operator makes one, a choice that sets the host parameters and the status line, is
// kept for the next run, and that the binding windows open with.
TEST_F(MainWindowFrameTest, TheServersInterfaceIsChosenShownAndKept) {
    {
        const auto run = Run();
        auto* box = run->Find<QComboBox>("interface");
        ASSERT_NE(box, nullptr);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items, run->model.adapters().AdapterNames());
        EXPECT_EQ(box->currentIndex(), -1);
        EXPECT_EQ(run->model.adapters().ChosenAdapterPosition(), -1) << "opening chose one";
        EXPECT_TRUE(run->window.StatusText().contains("Interface: none chosen yet"));

        // The keyboard's way: Down on the closed list picks the next item.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        EXPECT_EQ(box->currentIndex(), 1);
        EXPECT_EQ(run->model.adapters().ChosenInterfaceName(), "eth1");
        EXPECT_EQ(run->model.hostParams().m_strHostIp, "10.0.0.2");
        EXPECT_EQ(run->model.hostParams().m_strHostMask, "255.0.0.0");
        EXPECT_TRUE(run->window.StatusText().contains("Interface: " + box->itemText(1)))
            << run->window.StatusText().toStdString();

        QString bindingWindowShows;
        whenWindowOpens([&](QWidget* w) {
            if (auto* chooser = w->findChild<QComboBox*>("interface"))
                bindingWindowShows = chooser->currentText();
            w->close();
        });
        run->window.OnAddNewDevice();
        EXPECT_EQ(bindingWindowShows, box->itemText(1));
    }
    {
        const auto again = Run();
        EXPECT_EQ(again->Find<QComboBox>("interface")->currentIndex(), 1);
        EXPECT_EQ(again->model.adapters().ChosenInterfaceName(), "eth1");
        EXPECT_EQ(again->model.hostParams().m_strHostIp, "10.0.0.2");
    }
    // The kept adapter is gone: nothing is chosen, as on a first run.
    const auto without = Run({FakeHostNetwork::adapter("eth0", 2, "192.168.0.2", "255.255.255.0")});
    EXPECT_EQ(without->Find<QComboBox>("interface")->currentIndex(), -1);
    EXPECT_EQ(without->model.adapters().ChosenAdapterPosition(), -1);
    EXPECT_TRUE(without->messages.texts.isEmpty());
}

// A choice made in a binding window is the program's choice: the main window shows it once
// the binding window has closed.
TEST_F(MainWindowFrameTest, TheChooserFollowsAChoiceMadeInABindingWindow) {
    const auto run = Run();
    run->window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&run->window));
    whenWindowOpens([&](QWidget* w) {
        auto* chooser = w->findChild<QComboBox*>("interface");
        ASSERT_NE(chooser, nullptr);
        chooser->setFocus();
        QTest::keyClick(chooser, Qt::Key_Down);
        w->close();
    });
    run->window.OnAddNewDevice();
    ASSERT_EQ(run->model.adapters().ChosenAdapterPosition(), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return run->Find<QComboBox>("interface")->currentIndex() == 1; }, 2000));
}

// "Start serving at launch" starts the server as Start Bootp would, once the window is up;
// off, missing or unreadable in the file, the server waits for the button.
TEST_F(MainWindowFrameTest, StartServingAtLaunchStartsTheServer) {
    struct Case {
        const char* kept; // nullptr: not in the file
        bool running;
    };
    const Case cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"yes", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept ? c.kept : "missing");
        QFile::remove(ini());
        if (c.kept) {
            QSettings settings(ini(), QSettings::IniFormat);
            settings.setValue("server/startServingAtLaunch", c.kept);
        }
        const auto run = Run();
        EXPECT_EQ(run->model.IsRunning(), c.running);
        EXPECT_EQ(run->Find<QPushButton>("startBootp")->isEnabled(), !c.running);
        EXPECT_EQ(run->Find<QPushButton>("stopBootp")->isEnabled(), c.running);
        EXPECT_EQ(run->window.StatusText().startsWith("Server running"), c.running);
    }
}

} // namespace
