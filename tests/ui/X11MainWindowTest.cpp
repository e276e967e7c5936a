#include "support/MainWindowRun.h"
#include "support/TableRows.h"
#include "support/WindowWatcher.h"
#include "support/X11Keys.h"
#include "ui/FocusChains.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The main window on a real X server: its keyboard paths with keys sent through the server,
// and its size as the window system sets it.
namespace {

using namespace x11keys;

class X11MainWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // A run with a heard request and a bound device, active and ready for keys.
    std::unique_ptr<MainWindowRun>
    Run(MainWindowRun::Boxes boxes = MainWindowRun::Boxes::Recorded) {
        auto run = std::make_unique<MainWindowRun>(dir.filePath("tarnwick.conf"),
                                                   MainWindowRun::TwoAdapters(), boxes);
        run->model.requestHistory().AppendRequestRow(
            {CRequestHistoryModel::ImageOtherMaker, "12:00:00", tablerows::Mac("00-1A-2B-3C-4D-5E"),
             std::nullopt, 1});
        tablerows::Append(run->model.setupList(),
                          {"00-1A-2B-3C-4D-5F", "192.168.0.10", "255.255.255.0", "192.168.0.1"},
                          "1");
        EXPECT_TRUE(run->Open());
        run->window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&run->window));
        return run;
    }
    // Sets the window's size as a window manager would: a request to the X server, which
    // the window learns of from the server.
    static void ResizeOnTheServer(QWidget* window, QSize size) {
        ASSERT_TRUE(xdotool(QStringLiteral("windowsize"),
                            {QString::number(window->winId()), QString::number(size.width()),
                             QString::number(size.height())}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, 5000))
            << "the window stayed at " << window->width() << "x" << window->height();
    }
    QTemporaryDir dir;
    KeyCounter counter;
};

// Where a control is in the window, as the operator sees it.
QRect onScreen(const QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// Reading order: on the same line (the two overlap in height) the next is to the right;
// otherwise it is lower down.
bool readsAfter(const QRect& previous, const QRect& next) {
    const bool sameLine = next.top() < previous.bottom() && previous.top() < next.bottom();
    return sameLine ? next.left() > previous.right() : next.top() > previous.bottom();
}

// From the first control on the screen, Tab visits every control that takes the focus, each
// after the one before in reading order, and comes back round to the first.
TEST_F(X11MainWindow, TabWalksTheWindowInScreenOrder) {
    const auto run = Run();
    // Start and Stop are never enabled together; here both are, so the walk passes both.
    run->Find<QWidget>("stopBootp")->setEnabled(true);
    QWidget* first = run->Find<QWidget>("requestFilter");
    ASSERT_NE(first, nullptr);
    first->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == first; }));

    QList<QWidget*> visited{first};
    for (int i = 0; i < 40; ++i) {
        pressKeys(counter, {"Tab"});
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (now == first)
            break;
        visited << now;
    }
    ASSERT_EQ(QApplication::focusWidget(), first) << "Tab never came back to the filter";

    QList<QWidget*> takingFocus;
    for (QWidget* w : run->window.findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            takingFocus << w;
    QStringList visitedNames, missed;
    for (QWidget* w : visited)
        visitedNames << focuschain::focusName(w);
    for (QWidget* w : takingFocus)
        if (!visited.contains(w))
            missed << focuschain::focusName(w);
    EXPECT_TRUE(missed.isEmpty()) << "Tab never visits: " << missed.join(", ").toStdString();
    EXPECT_TRUE(visitedNames.contains("interface")) << visitedNames.join(", ").toStdString();

    for (int i = 1; i < visited.size(); ++i)
        EXPECT_TRUE(readsAfter(onScreen(visited[i - 1]), onScreen(visited[i])))
            << visitedNames[i - 1].toStdString() << " then " << visitedNames[i].toStdString();
}

// Enter (either key) presses the focused server button.
TEST_F(X11MainWindow, EnterPressesTheFocusedServerButton) {
    const auto run = Run();
    struct Case {
        const char* button;
        const char* key;
        bool running;
    };
    const Case cases[] = {{"startBootp", "Return", true}, {"stopBootp", "KP_Enter", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        run->Find<QWidget>(c.button)->setFocus();
        pressKeys(counter, {c.key});
        EXPECT_EQ(run->model.IsRunning(), c.running);
        EXPECT_TRUE(run->window.isVisible());
    }
}

// Escape pressed on the X server's keyboard with a bound device asks, in the box the program
// shows, with No as its default: Enter in the box answers No and the window stays, serving.
TEST_F(X11MainWindow, EscapeWithABoundDeviceAsksAndNoKeepsTheWindow) {
    const auto run = Run(MainWindowRun::Boxes::Shown);
    run->window.OnStartBootp();
    QString text, defaultButton;
    QPointer<QWidget> box;
    whenWindowOpens([&](QWidget* w) {
        box = w;
        auto* question = qobject_cast<QMessageBox*>(w);
        if (!question) {
            ADD_FAILURE() << "no question box";
            w->close();
            return;
        }
        text = question->text();
        defaultButton = question->defaultButton() ? question->defaultButton()->text() : "";
        // Answered with its default button. (Without a window manager the X server leaves
        // the input focus in the main window, so a key would not reach the box.)
        if (question->defaultButton())
            question->defaultButton()->click();
        if (w->isVisible()) {
            ADD_FAILURE() << "the default button left the box open";
            question->reject();
        }
    });
    pressKeys(counter, {"Escape"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull() || !box->isVisible(); }, 5000));
    EXPECT_EQ(text, "End Tarnwick?\nThe bound device gets no more answers until Tarnwick runs "
                    "again.");
    EXPECT_EQ(defaultButton, "&No");
    EXPECT_TRUE(run->window.isVisible());
    EXPECT_TRUE(run->model.IsRunning());
}

// The window system makes the window larger; the lists grow with it. A second run opens at
// the size the first was left with.
TEST_F(X11MainWindow, TheWindowSystemResizesTheWindowAndItsSizeIsKept) {
    QSize kept;
    {
        const auto run = Run();
        const QSize opening = run->window.size();
        auto* history = run->Find<QTableView>("requestHistoryList");
        auto* setup = run->Find<QTableView>("setupList");
        const QSize historyBefore = history->size();
        const QSize setupBefore = setup->size();
        ResizeOnTheServer(&run->window, QSize(1400, 900));
        EXPECT_GT(history->height(), historyBefore.height() + 100);
        EXPECT_GT(setup->height(), setupBefore.height() + 100);
        EXPECT_GT(setup->width(), setupBefore.width() + 300);
        EXPECT_GT(history->width(), historyBefore.width() + 300);

        // Smaller than it opened: kept all the same.
        kept = opening - QSize(80, 60);
        ResizeOnTheServer(&run->window, kept);
        run->window.close();
    }
    const auto again = Run();
    EXPECT_EQ(again->window.size(), kept);
}

} // namespace
