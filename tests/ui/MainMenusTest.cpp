#include "support/FakeHostNetwork.h"
#include "support/RecordingMessageSink.h"
#include "support/TableRows.h"
#include "support/WidgetTestHelpers.h"
#include "support/WindowWatcher.h"
#include "ui/CTarnwickDlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// The main window's menus and keys: the request history's Enter and pop-up menu, the keys the
// menus show, the menu bar, and the help and About windows.
namespace {

using namespace widgettest;

// The items of a menu as "text [key]", "(grey)" after those that are disabled; "-" for a
// separator.
QStringList items(const QMenu& menu) {
    QStringList list;
    for (const QAction* a : menu.actions()) {
        if (a->isSeparator()) {
            list << QStringLiteral("-");
            continue;
        }
        QString item = a->text();
        if (!a->shortcut().isEmpty())
            item += QStringLiteral(" [%1]").arg(a->shortcut().toString());
        if (!a->isEnabled())
            item += QStringLiteral(" (grey)");
        list << item;
    }
    return list;
}

// Closes every modal window or pop-up menu that opens while it lives, and writes down what
// each was: a menu's title and items, a window's title and the MAC it shows. A key that
// should open nothing cannot leave the test waiting in a window.
class WindowsThatOpen {
public:
    WindowsThatOpen() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activePopupWidget();
            if (!w)
                w = QApplication::activeModalWidget();
            if (!w)
                return;
            if (const auto* menu = qobject_cast<QMenu*>(w)) {
                seen << menu->title() << items(*menu);
            } else {
                seen << w->windowTitle();
                if (const auto* mac = w->findChild<QLabel*>(QStringLiteral("macText")))
                    seen.last() += QStringLiteral(" ") + mac->text();
            }
            w->close();
        });
        m_timer.start(2);
    }
    QStringList seen;

private:
    QTimer m_timer;
};

class MainMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.adapters = {FakeHostNetwork::adapter("eth0", 2, "10.0.0.2", "255.0.0.0")};
        ASSERT_TRUE(window.OnInitDialog());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    template <class T> T* find(const char* name) {
        T* w = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Three heard requests, shown in the history.
    void hearThree() {
        for (const char* mac : {"02-54-57-00-00-01", "02-54-57-00-00-02", "00-1A-2B-3C-4D-5E"})
            model.requestHistory().AppendRequestRow({CRequestHistoryModel::ImageMakerDevice,
                                                     "12:00:00", tablerows::Mac(mac), std::nullopt,
                                                     1});
        ASSERT_TRUE(QTest::qWaitFor([&] { return history()->model()->rowCount() == 3; }));
    }
    void bind(int i) {
        tablerows::Append(model.setupList(),
                          {QString("02-54-57-00-01-0%1").arg(i), QString("10.0.0.%1").arg(10 + i),
                           "255.0.0.0", ""},
                          "1");
    }
    QTableView* history() { return find<QTableView>("requestHistoryList"); }
    QTableView* setup() { return find<QTableView>("setupList"); }
    // What a key opens, as WindowsThatOpen writes it down; the window has the focus again
    // afterwards, as it would once a menu or a box closes.
    QStringList opens(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QStringList seen;
        {
            WindowsThatOpen opened;
            QTest::keyClick(target, key, modifiers);
            QTest::qWait(20);
            seen = opened.seen;
        }
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        target->setFocus();
        return seen;
    }
    QMenu* barMenu(const char* name) {
        auto* bar = find<QMenuBar>("mainMenuBar");
        return bar ? bar->findChild<QMenu*>(QLatin1String(name)) : nullptr;
    }

    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingMessageSink messages;
    CTarnwickDlg window{model, messages, UdpEndpoints::Loopback()};
};

// Enter on the focused request opens the binding window a double-click opens, for that
// request; Ctrl+C copies its MAC; Space opens nothing. Without a focused request Enter does
// nothing.
TEST_F(MainMenusTest, EnterBindsTheFocusedRequest) {
    hearThree();
    QTableView* list = history();
    list->setFocus();
    list->selectionModel()->clearCurrentIndex();
    EXPECT_EQ(opens(list, Qt::Key_Return), QStringList()) << "no request has the focus";

    list->setCurrentIndex(list->model()->index(1, 0));
    struct Case {
        Qt::Key key;
        QStringList opens;
    };
    const Case cases[] = {
        {Qt::Key_Return, {"Setup IP Address 02-54-57-00-00-02"}},
        {Qt::Key_Enter, {"Setup IP Address 02-54-57-00-00-02"}},
        {Qt::Key_Space, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(opens(list, c.key), c.opens) << c.key;
    EXPECT_EQ(model.setupList().count(), 0) << "a closed binding window binds nothing";

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "02-54-57-00-00-02");
    // Ctrl+C in the filter box is the box's own copy, not the list's.
    auto* filter = find<QLineEdit>("requestFilter");
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "02-54-57-00-00-02");
    filter->setText("zz");
    filter->selectAll();
    QTest::keyClick(filter, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "zz");
}

// The Menu key, Shift+F10 and a right click open the request's menu, its items enabled for
// the focused request (or the one under the pointer) and showing their keys; its "Assign
// Address..." binds as a double-click does.
TEST_F(MainMenusTest, RequestMenuActsOnTheFocusedRequest) {
    hearThree();
    QTableView* list = history();
    list->setFocus();
    list->selectionModel()->clearCurrentIndex();
    const QStringList greyed = {"Request History Menu", "Assign Address... [Enter] (grey)",
                                "Copy MAC [Ctrl+C] (grey)"};
    EXPECT_EQ(opens(list, Qt::Key_Menu), greyed) << "no request has the focus";

    list->setCurrentIndex(list->model()->index(2, 0));
    const QStringList live = {"Request History Menu", "Assign Address... [Enter]",
                              "Copy MAC [Ctrl+C]"};
    EXPECT_EQ(opens(list, Qt::Key_Menu), live);
    EXPECT_EQ(opens(list, Qt::Key_F10, Qt::ShiftModifier), live);
    EXPECT_EQ(opens(list, Qt::Key_F10), QStringList()) << "F10 alone opens no menu";

    // A right click on the first row: the menu is for that row, and its first item binds it.
    const QPoint first = list->visualRect(list->model()->index(0, 2)).center();
    QStringList seen;
    {
        WindowsThatOpen opened;
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, first);
        if (opened.seen.isEmpty()) {
            // Where the platform leaves the menu to a context-menu event of its own.
            QContextMenuEvent event(QContextMenuEvent::Mouse, first,
                                    list->viewport()->mapToGlobal(first));
            QApplication::sendEvent(list->viewport(), &event);
        }
        seen = opened.seen;
    }
    EXPECT_EQ(seen, live);
    EXPECT_EQ(list->currentIndex().row(), 0);
    QAction* assign = nullptr;
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == "Assign Address...")
            assign = a;
    ASSERT_NE(assign, nullptr);
    WindowsThatOpen opened;
    assign->trigger();
    EXPECT_EQ(opened.seen, QStringList{"Setup IP Address 02-54-57-00-00-01"});
}

// After Delete the focus stays on a row nothing selects: the Menu key selects that row and
// its menu's items are live, not greyed.
TEST_F(MainMenusTest, TableMenuKeyAfterDeleteActsOnTheFocusedRow) {
    for (int i = 1; i <= 3; ++i)
        bind(i);
    QTableView* list = setup();
    list->setFocus();
    list->setCurrentIndex(model.setupList().index(1, 0));
    model.setupList().SelectRow(1);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(model.setupList().count(), 2);
    ASSERT_EQ(model.setupList().FirstSelectedSetupRow(), -1);
    ASSERT_TRUE(list->currentIndex().isValid());
    const int focused = list->currentIndex().row();

    const QStringList seen = opens(list, Qt::Key_Menu);
    EXPECT_EQ(seen.mid(0, 5),
              QStringList({"Setup List Menu", "Add New Device", "Delete Device [Del]",
                           "Device Information [Enter]", "Reset with Network Default"}));
    EXPECT_EQ(model.setupList().FirstSelectedSetupRow(), focused);
}

// Every key a menu shows does what the item does, where the item acts; the table's copy keys
// do nothing in the request history.
TEST_F(MainMenusTest, KeysShownInTheMenusWork) {
    bind(1);
    bind(2);
    model.setupList().SelectRow(1);
    setup()->setFocus();
    const QStringList seen = opens(setup(), Qt::Key_Menu);
    for (const char* item : {"Copy MAC [Ctrl+C]", "Copy IP [Ctrl+Shift+C]", "Check All [F5]"})
        EXPECT_TRUE(seen.contains(item)) << item << "\n" << seen.join('|').toStdString();

    struct Case {
        Qt::KeyboardModifiers modifiers;
        QString copied;
    };
    const Case cases[] = {
        {Qt::ControlModifier, "02-54-57-00-01-02"},
        {Qt::ControlModifier | Qt::ShiftModifier, "10.0.0.12"},
    };
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(setup(), Qt::Key_C, c.modifiers);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    }
    QGuiApplication::clipboard()->clear();
    history()->setFocus();
    QTest::keyClick(history(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "") << "the table's key, outside the table";

    // Ctrl+Q from the menu bar ends the window as the close box does.
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

// The menu bar lists the window's commands with their keys; an item and its button are one
// command, with one enabled state, and the buttons keep their own short texts.
TEST_F(MainMenusTest, MenuBarListsTheWindowsCommands) {
    struct Case {
        const char* menu;
        QStringList items;
    };
    const Case cases[] = {
        {"fileMenu",
         {"Import...", "Export device table...", "Export request history...", "-", "Settings...",
          "-", "Quit [Ctrl+Q]"}},
        {"deviceMenu",
         {"Add New Device", "Find Devices...", "Check All [F5]",
          "Device Information for address...", "Reset with Network Default"}},
        {"serverMenu", {"Start Bootp", "Stop Bootp (grey)"}},
        {"helpMenu", {"Tarnwick Help [F1]", "About Tarnwick..."}},
    };
    for (const Case& c : cases) {
        QMenu* menu = barMenu(c.menu);
        ASSERT_NE(menu, nullptr) << c.menu;
        EXPECT_EQ(items(*menu), c.items) << c.menu;
    }
    const QStringList titles = {"&File", "&Device", "&Server", "&Help"};
    QStringList shown;
    for (QAction* a : find<QMenuBar>("mainMenuBar")->actions())
        shown << a->text();
    EXPECT_EQ(shown, titles);

    QMenu* server = barMenu("serverMenu");
    server->actions().at(0)->trigger();
    EXPECT_TRUE(model.IsRunning());
    EXPECT_EQ(items(*server), QStringList({"Start Bootp (grey)", "Stop Bootp"}));
    EXPECT_FALSE(find<QPushButton>("startBootp")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("stopBootp")->isEnabled());

    for (const char* button : {"exportSetupList", "exportRequestHistory"})
        EXPECT_EQ(find<QPushButton>(button)->text(), "Export...") << button;
}

// F1 and the Help menu open one help window with the README's operator sections in it.
TEST_F(MainMenusTest, F1AndTheHelpMenuOpenTheManual) {
    QTest::keyClick(history(), Qt::Key_F1);
    auto* help = window.findChild<QDialog*>("helpDialog");
    ASSERT_NE(help, nullptr) << "F1 opens the help window";
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), "Tarnwick Help");
    const QString text = help->findChild<QTextBrowser*>("helpText")->toPlainText();
    for (const char* part : {"Using it", "Bindings files, and serving without a window",
                             "Request History", "SYNOPSIS", "--headless"})
        EXPECT_TRUE(text.contains(part)) << part;
    for (const char* left : {"Building from source", "Installing", "Trying Tarnwick"})
        EXPECT_FALSE(text.contains(left)) << left;

    help->close();
    barMenu("helpMenu")->actions().at(0)->trigger();
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(window.findChildren<QDialog*>("helpDialog").size(), 1) << "one help window";
    help->close();
}

} // namespace
