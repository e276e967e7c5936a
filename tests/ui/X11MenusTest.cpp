#include "support/FakeHostNetwork.h"
#include "support/QtPrinters.h"
#include "support/RecordingMessageSink.h"
#include "support/TableRows.h"
#include "support/WindowWatcher.h"
#include "support/X11Keys.h"
#include "ui/CTarnwickDlg.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

// The main window's keys on a real X server: the keys go through the server's keyboard to
// whichever window has its input focus, as a technician's do.
namespace {

using x11keys::KeyCounter;
using x11keys::sendKeys;

// Presses keys with xdotool and returns at once; the caller waits for what they open.
void press(const QString& keys) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}), 0)
        << "xdotool failed";
}

// The items of a menu, each with " (grey)" when it is disabled.
QStringList menuItems(const QMenu& menu) {
    QStringList items;
    for (const QAction* a : menu.actions())
        if (!a->isSeparator())
            items << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (grey)"));
    return items;
}

class X11MenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.adapters = {FakeHostNetwork::adapter("eth0", 2, "10.0.0.2", "255.0.0.0")};
        ASSERT_TRUE(window.OnInitDialog());
        for (const char* mac : {"02-54-57-00-00-01", "02-54-57-00-00-02"})
            model.requestHistory().AppendRequestRow({CRequestHistoryModel::ImageMakerDevice,
                                                     "12:00:00", tablerows::Mac(mac), std::nullopt,
                                                     2});
        for (int i = 1; i <= 3; ++i)
            tablerows::Append(model.setupList(),
                              {QString("02-54-57-00-01-0%1").arg(i),
                               QString("10.0.0.%1").arg(10 + i), "255.0.0.0", ""},
                              "1");
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        history = window.findChild<QTableView*>("requestHistoryList");
        setup = window.findChild<QTableView*>("setupList");
        ASSERT_NE(history, nullptr);
        ASSERT_NE(setup, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return history->model()->rowCount() == 2; }));
    }
    // The next window or menu the keys open: its title and what check reads from it; it is
    // closed then.
    QStringList opened(const QString& keys, std::function<QStringList(QWidget*)> check) {
        QStringList seen;
        bool done = false;
        whenWindowOpens([&](QWidget* w) {
            const auto* menu = qobject_cast<QMenu*>(w);
            seen << (menu ? menu->title() : w->windowTitle()) << check(w);
            w->close();
            done = true;
        });
        press(keys);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 6000)) << keys.toStdString();
        return seen;
    }

    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingMessageSink messages;
    CTarnwickDlg window{model, messages, UdpEndpoints::Loopback()};
    QTableView* history = nullptr;
    QTableView* setup = nullptr;
};

// A heard request is bound from the keyboard: Enter on the focused request opens Setup IP
// Address for it; the Menu key and Shift+F10 open its menu with its items live.
TEST_F(X11MenusTest, RequestHistoryFromTheKeyboard) {
    history->setFocus();
    history->setCurrentIndex(history->model()->index(1, 0));
    const auto mac = [](QWidget* w) {
        const auto* text = w->findChild<QLabel*>(QStringLiteral("macText"));
        return QStringList(text ? text->text() : QStringLiteral("<no MAC>"));
    };
    EXPECT_EQ(opened("Return", mac), QStringList({"Setup IP Address", "02-54-57-00-00-02"}));

    const auto items = [](QWidget* w) {
        const auto* menu = qobject_cast<QMenu*>(w);
        return menu ? menuItems(*menu) : QStringList("<not a menu>");
    };
    const QStringList live = {"Request History Menu", "Assign Address...", "Copy MAC"};
    EXPECT_EQ(opened("Menu", items), live);
    EXPECT_EQ(opened("shift+F10", items), live);
}

// After Delete the focus stays on a row nothing selects; the Menu key acts on that row.
TEST_F(X11MenusTest, TableMenuKeyAfterDelete) {
    KeyCounter counter;
    setup->setFocus();
    setup->setCurrentIndex(model.setupList().index(0, 0));
    model.setupList().SelectRow(0);
    sendKeys(counter, "key", {"Delete"}, 1);
    ASSERT_EQ(model.setupList().count(), 2);
    const auto items = [](QWidget* w) {
        const auto* menu = qobject_cast<QMenu*>(w);
        return menu ? menuItems(*menu).mid(0, 4) : QStringList("<not a menu>");
    };
    EXPECT_EQ(opened("Menu", items),
              QStringList({"Setup List Menu", "Add New Device", "Delete Device",
                           "Device Information", "Reset with Network Default"}));
}

// F1 opens the manual in a window of its own, which the X server shows.
TEST_F(X11MenusTest, F1OpensTheHelpWindow) {
    KeyCounter counter;
    history->setFocus();
    sendKeys(counter, "key", {"F1"}, 1);
    auto* help = window.findChild<QDialog*>("helpDialog");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_EQ(help->windowTitle(), "Tarnwick Help");
    help->close();
}

} // namespace
