// The appending list view paints only what an append changed and scrolls the rest. What is on
// the screen (the window's backing store, as the offscreen platform's screen grab returns it)
// must match a fresh paint of the whole window after every kind of change.
#include "ui/CAppendingTableView.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>

namespace {

// The view is a child of window, which deletes it, so view is a plain pointer that must not be
// deleted here.
struct Fixture {
    QWidget window;
    QStandardItemModel model{0, 3};
    CAppendingTableView* view = new CAppendingTableView(&window);
    // Counts the rows ever appended and is not reset when rows go, so a refilled list shows other
    // texts than before and old pixels left behind would differ.
    int next = 0;

    Fixture() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        // As the request history has it: no row numbers, fixed row heights.
        view->verticalHeader()->hide();
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->setModel(&model);
        Append(1);
        window.resize(360, 220);
        window.show();
        // An ASSERT returns from its function, which does not compile in a constructor, so a
        // window that is not exposed is reported and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void Append(int rows) {
        for (int i = 0; i < rows; ++i, ++next)
            model.appendRow(
                {new QStandardItem(QStringLiteral("row %1").arg(next)),
                 new QStandardItem(QStringLiteral("10.90.%1.%2").arg(next / 256).arg(next % 256)),
                 new QStandardItem(QString::number(next * 7919))});
    }

    // Lets every pending layout and paint happen.
    void Settle() {
        // One handled event can post another, such as a layout asking for a repaint, so a single
        // round may end too early.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

    QImage OnScreen() const {
        // Images of different formats compare as unequal, so both grabs are brought to the same
        // one.
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage PaintedAnew() const {
        // grab() has the widgets paint themselves into a pixmap and does not read the screen. It
        // is not const, hence the cast.
        return const_cast<QWidget&>(window).grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

struct Step {
    const char* name;
    std::function<void(Fixture&)> change;
};

// The steps share one fixture and lean on their order: the list goes from 1 row to 3, 23, 27, 30,
// 27, 29, 30, 33, 33 and at last 2.
TEST(AppendingTableView, ScreenMatchesAFreshPaintAfterEveryChange) {
    const Step steps[] = {
        {"rows appended into a list not yet full", [](Fixture& f) { f.Append(2); }},
        {"more rows appended, past the bottom", [](Fixture& f) { f.Append(20); }},
        {"following the newest row",
         [](Fixture& f) {
             f.Append(4);
             f.view->scrollToBottom();
         }},
        {"appends in two turns, one scroll",
         [](Fixture& f) {
             f.Append(1);
             // Gives the first append a turn of its own, so the second can meet a view that has
             // already acted on the first.
             QCoreApplication::processEvents();
             f.Append(2);
             f.view->scrollToBottom();
         }},
        {"oldest rows removed and rows appended in one turn",
         [](Fixture& f) {
             f.model.removeRows(0, 5);
             f.Append(2);
             f.view->scrollToBottom();
         }},
        {"rows inserted at the top",
         [](Fixture& f) {
             f.model.insertRow(0, {new QStandardItem(QStringLiteral("first")),
                                   new QStandardItem(QStringLiteral("-")),
                                   new QStandardItem(QStringLiteral("-"))});
             f.Append(1);
         }},
        {"a row's text changed and rows appended",
         [](Fixture& f) {
             f.model.item(f.model.rowCount() - 1, 0)->setText(QStringLiteral("changed"));
             f.Append(1);
             f.view->scrollToBottom();
         }},
        {"appended while scrolled to the top",
         [](Fixture& f) {
             f.view->scrollToTop();
             QCoreApplication::processEvents();
             f.Append(3);
         }},
        {"sorted", [](Fixture& f) { f.model.sort(2, Qt::DescendingOrder); }},
        {"cleared and refilled",
         [](Fixture& f) {
             f.model.removeRows(0, f.model.rowCount());
             f.Append(2);
         }},
    };
    Fixture f;
    f.Settle();
    for (const Step& step : steps) {
        step.change(f);
        f.Settle();
        // Read before the fresh paint, so nothing that paint sets off can reach the screen first.
        const QImage shown = f.OnScreen();
        ASSERT_FALSE(shown.isNull()) << step.name;
        EXPECT_EQ(shown, f.PaintedAnew()) << step.name;
    }
}

} // namespace
