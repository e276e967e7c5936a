#include "core/CTarnwickModel.h"
#include "support/FakeHostNetwork.h"
#include "support/QtPrinters.h"
#include "support/RecordingMessageSink.h"
#include "support/RecordingSender.h"
#include "support/SetupCommandsRig.h"
#include "support/TableRows.h"
#include "support/WindowWatcher.h"
#include "support/X11Keys.h"
#include "ui/CSetupListCommands.h"
#include "ui/CStatusLine.h"
#include "ui/FocusChains.h"

#include <QAction>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// The binding windows typed in on a real X server, key by key through the server's keyboard,
// from the focus the window opens with to the binding made.
namespace {

using x11keys::KeyCounter;

QString focused() {
    return focuschain::focusName(QApplication::focusWidget());
}

class X11BindingKeys : public ::testing::Test, protected SetupCommandsRig {
protected:
    void SetUp() override {
        host.adapters = {FakeHostNetwork::adapter("eth1", 3, "10.0.0.2", "255.0.0.0", "10.0.0.1")};
        Start();
    }

    // Runs the command, and act on its window once the window has the X server's focus.
    void onActiveWindow(const std::function<void()>& command,
                        const std::function<void(QDialog*)>& act) {
        bool reached = false;
        whenWindowOpens([&](QWidget* w) {
            auto* dialog = qobject_cast<QDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            reached = true;
            dialog->activateWindow();
            if (QTest::qWaitForWindowActive(dialog))
                act(dialog);
            else
                ADD_FAILURE() << "the window never became active";
            if (dialog->isVisible())
                dialog->reject();
        });
        command();
        EXPECT_TRUE(reached);
    }

    // Enter, which closes the window: its release goes elsewhere.
    void enterCloses(QDialog* d) {
        x11keys::sendKeys(keys, "key", {"Return"}, 0, [d] { return !d->isVisible(); });
    }

    QStringList row(int r) {
        QStringList cells;
        for (int c = CSetupListModel::ColMac; c <= CSetupListModel::ColTransactionId; ++c)
            cells << model.setupList().text(r, c);
        return cells;
    }

    KeyCounter keys;
};

// The whole of Add New Device from the keyboard, with the Tab an operator presses after the
// MAC has moved the focus on by itself.
TEST_F(X11BindingKeys, AddNewDeviceTypedWholeIsTheBindingMade) {
    QStringList visited;
    onActiveWindow([&] { commands.AddNewDevice(QString(), QString()); },
                   [&](QDialog* d) {
                       visited << focused();
                       x11keys::type(keys, "025457000001");
                       visited << focused();
                       x11keys::key(keys, "Tab");
                       visited << focused();
                       x11keys::type(keys, "10.0.0.20");
                       x11keys::key(keys, "Tab");
                       visited << focused();
                       x11keys::type(keys, "255.255.0.0");
                       x11keys::key(keys, "Tab");
                       visited << focused();
                       x11keys::type(keys, "10.0.0.1");
                       enterCloses(d);
                   });
    EXPECT_EQ(visited, QStringList({"macOctet0", "ipAddress/part0", "ipAddress/part0",
                                    "subnetMask/part0", "gateway/part0"}));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('|').toStdString();
    ASSERT_EQ(model.setupList().count(), 1);
    EXPECT_EQ(row(0), QStringList({"02-54-57-00-00-01", "10.0.0.20", "255.255.0.0", "10.0.0.1",
                                   "4046586826"}));
    EXPECT_EQ(sender.sent.size(), 1u);
}

// A heard request: the window opens with the focus in the address, so digits and Enter
// bind it, with the adapter's mask and gateway and the request's transaction ID.
TEST_F(X11BindingKeys, SetupIpForAHeardRequestIsDigitsAndEnter) {
    model.requestHistory().AppendRequestRow({CRequestHistoryModel::ImageOtherMaker, "12:00:00",
                                             tablerows::Mac("02-54-57-00-00-07"), std::nullopt, 77,
                                             3});
    QString opened;
    onActiveWindow([&] { commands.AssignFromRequest(0); },
                   [&](QDialog* d) {
                       opened = focused();
                       x11keys::type(keys, "10.0.0.21");
                       enterCloses(d);
                   });
    EXPECT_EQ(opened, "ipAddress/part0");
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('|').toStdString();
    ASSERT_EQ(model.setupList().count(), 1);
    EXPECT_EQ(row(0),
              QStringList({"02-54-57-00-00-07", "10.0.0.21", "255.0.0.0", "10.0.0.1", "77"}));
}

// Shift+Tab leaves an address field from the part the typing ended in, for the field
// before it, as Tab leaves it for the one after.
TEST_F(X11BindingKeys, ShiftTabLeavesAnAddressFromAnyPart) {
    QStringList visited;
    onActiveWindow([&] { commands.AddNewDevice("02-54-57-00-00-01", QString()); },
                   [&](QDialog*) {
                       visited << focused();
                       x11keys::type(keys, "10.0.0.20");
                       visited << focused();
                       x11keys::key(keys, "shift+Tab");
                       visited << focused();
                       x11keys::key(keys, "Tab");
                       x11keys::key(keys, "Tab");
                       x11keys::key(keys, "Tab");
                       x11keys::type(keys, "10.0.0.1");
                       visited << focused();
                       x11keys::key(keys, "shift+Tab");
                       visited << focused();
                   });
    EXPECT_EQ(visited, QStringList({"ipAddress/part0", "ipAddress/part3", "macOctet5",
                                    "gateway/part3", "subnetMask/part0"}));
    EXPECT_EQ(model.setupList().count(), 0);
}

} // namespace
