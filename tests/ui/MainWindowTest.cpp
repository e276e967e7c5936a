/*
 * Drives the main window end to end without a real network: datagrams go straight into the model,
 * bindings are appended to its table, and key and mouse events go to the widgets. The fixture
 * shares one model, one message recorder and one shown window between the steps of a test, so
 * state carries over from step to step. The history view and the status line catch up with the
 * model once per frame, so a test calls nextFrame() before it reads them. Modal windows and menus
 * run inside the call that opens them, which is why their check is set up beforehand with
 * onNextPopup() or whenWindowOpens().
 */
#include "common/ByteOrder.h"
#include "common/MakerOui.h"
#include "support/FakeHostNetwork.h"
#include "support/RecordingMessageSink.h"
#include "support/TableRows.h"
#include "support/WidgetTestHelpers.h"
#include "support/WindowWatcher.h"
#include "ui/CStatusLine.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace widgettest;

// Builds the smallest request these tests need: 300 zero bytes, then op 1 (a request), hardware
// type 1 (Ethernet) and the client's MAC at offset 28, where BOOTP keeps the hardware address. The
// other fields stay zero, the hardware length in byte 2 among them.
std::vector<std::uint8_t> request(const QString& mac) {
    std::vector<std::uint8_t> d(300, 0);
    d[0] = 1;
    d[1] = 1;
    const auto hw = MacAddress::FromLenientText(mac).octets();
    std::copy(hw.begin(), hw.end(), d.begin() + 28);
    return d;
}

// Runs check on the next modal or pop-up window that opens, then closes it.
void onNextPopup(std::function<void(QWidget*)> check) {
    // Call this before the step that opens the window. The lambda keeps its own copy of check
    // because it runs after this function has returned; variables that check captures by reference
    // must still be alive then.
    whenWindowOpens([check](QWidget* w) {
        check(w);
        w->close();
    });
}

// Members are built from the top down and destroyed from the bottom up: the window goes first,
// then the recorder and the model it was given, and the host last, whose address the model
// received.
class MainWindowTest : public ::testing::Test {
protected:
    // The model already exists when the adapter is put into the host, so adapters set here count
    // only because they are read later, during OnInitDialog(). A failed ASSERT here makes gtest
    // skip the test's body.
    void SetUp() override {
        host.adapters = {FakeHostNetwork::adapter("eth0", 2, "10.0.0.2", "255.0.0.0")};
        ASSERT_TRUE(window.OnInitDialog());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Looks a widget up by object name and type. ASSERT cannot be used in a function that returns
    // a value, so a wrong name is reported and null is returned; a caller that dereferences the
    // result then crashes after the message.
    template <class T> T* find(const char* name) {
        T* w = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Hands the bytes to the model directly, past the socket, so a request counts as heard as soon
    // as this returns, though the views may not show it yet.
    void hear(const QString& mac) {
        const auto d = request(mac);
        model.TakeInDatagram(d.data(), d.size(), 0);
    }
    // The list and the status line take changes in once per frame: waits for that frame and
    // lets the list scroll.
    void nextFrame() {
        // Two things have to settle: the history must have announced its new rows to the views,
        // and the status line must have no update waiting. qWaitFor runs the event loop meanwhile,
        // which lets the frame happen. A failed ASSERT leaves just this helper, and the test goes
        // on.
        const auto* status = window.findChild<CStatusLine*>();
        ASSERT_NE(status, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !model.requestHistory().HasUnannouncedRows() && !status->IsUpdatePending();
        }));
        QApplication::processEvents();
    }
    // Appends a row derived from i: bind(3) gives 00-00-00-00-00-03 at 10.0.0.13. Keep i to one
    // digit, as 10 would make the last MAC octet three digits long.
    void bind(int i) {
        tablerows::Append(model.setupList(),
                          {QString("00-00-00-00-00-0%1").arg(i), QString("10.0.0.%1").arg(10 + i),
                           "255.0.0.0", ""},
                          "4046586826");
    }
    QStringList setupIps() {
        QStringList ips;
        for (int i = 0; i < model.setupList().count(); ++i)
            ips << model.setupList().text(i, 0) + ":" + model.setupList().text(i, 2);
        return ips;
    }
    // Sends just the press, with no release, since the press is what arms the menu. The point (5,
    // 5) lies inside the widget given, so pass a view's viewport to hit its rows and not its
    // frame.
    void rightPressOn(QWidget* w) { QTest::mousePress(w, Qt::RightButton, {}, QPoint(5, 5)); }

    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingMessageSink messages;
    CTarnwickDlg window{model, messages, UdpEndpoints::Loopback()};
};

TEST_F(MainWindowTest, StartStateAndControlTexts) {
    EXPECT_EQ(window.windowTitle(), "Orvantic Bootp Server");
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_NE(window.minimumSize(), window.maximumSize()) << "the window can be resized";
    // The widgets are looked up by object name because captions are not unique: both clear buttons
    // read "Clear History".
    const std::pair<const char*, const char*> buttons[] = {
        {"clearRequestHistory", "Clear History"},
        {"clearSetupList", "Clear History"},
        {"startBootp", "Start Bootp"},
        {"stopBootp", "Stop Bootp"},
        {"addNewDevice", "Add New Device"},
        {"resetWithNetworkDefault", "Reset with Network Default"}};
    for (const auto& [name, text] : buttons)
        EXPECT_EQ(find<QPushButton>(name)->text(), text);
    EXPECT_EQ(find<QCheckBox>("deviceOnly")->text(), "Show Orvantic device only");
    EXPECT_FALSE(find<QCheckBox>("deviceOnly")->isChecked());
    EXPECT_TRUE(find<QPushButton>("startBootp")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("stopBootp")->isEnabled());
    EXPECT_FALSE(model.IsRunning());
    // The socket is already open before Start Bootp is pressed; being stopped means that requests
    // are not taken in, not that the port is free.
    EXPECT_NE(model.serverSocket(), nullptr);
    EXPECT_EQ(model.adapters().AdapterCount(), 1) << "adapter names are read at start-up";

    auto* history = find<QTableView>("requestHistoryList");
    auto* setup = find<QTableView>("setupList");
    EXPECT_EQ(history->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(setup->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(setup->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(history->model()->columnCount(), 7);
    EXPECT_EQ(setup->model()->columnCount(), 7);
    EXPECT_GE(setup->columnWidth(1), 130);
}

TEST_F(MainWindowTest, RequestsAreDroppedUntilStartAndStopReversesTheButtons) {
    // hear() bypasses the socket, so a count of 0 shows that the model itself turns the request
    // away while it is stopped.
    hear("00-1A-2B-3C-4D-5E");
    EXPECT_EQ(model.requestHistory().count(), 0);
    QTest::mouseClick(find<QPushButton>("startBootp"), Qt::LeftButton);
    EXPECT_TRUE(model.IsRunning());
    EXPECT_FALSE(find<QPushButton>("startBootp")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("stopBootp")->isEnabled());
    hear("00-1A-2B-3C-4D-5E");
    EXPECT_EQ(model.requestHistory().count(), 1);
    // The count above comes from the model and is right at once; the view's cell is read below, so
    // the frame has to pass first.
    nextFrame();
    // The new row shows the picture of another maker's device.
    auto* history = find<QTableView>("requestHistoryList");
    // Checks that the cell holds a pixmap, not which picture it is.
    EXPECT_EQ(history->model()->data(history->model()->index(0, 0), Qt::DecorationRole).typeId(),
              QMetaType::QPixmap);

    QTest::mouseClick(find<QPushButton>("stopBootp"), Qt::LeftButton);
    EXPECT_FALSE(model.IsRunning());
    EXPECT_TRUE(find<QPushButton>("startBootp")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("stopBootp")->isEnabled());
    hear("00-1A-2B-3C-4D-5E");
    EXPECT_EQ(model.requestHistory().count(), 1) << "rows already shown stay, new ones are dropped";
}

TEST_F(MainWindowTest, TheNewestRequestIsScrolledIntoView) {
    window.OnStartBootp();
    auto* history = find<QTableView>("requestHistoryList");
    // The last MAC octet is the row number in two decimal digits, 00 to 39, so the newest request
    // sits in row 39.
    for (int i = 0; i < 40; ++i)
        hear(QString("00-1A-2B-3C-4D-%1").arg(i, 2, 10, QLatin1Char('0')));
    nextFrame();
    const QRect last = history->visualRect(history->model()->index(39, 1));
    EXPECT_TRUE(history->viewport()->rect().contains(last)) << "row 39 is not entirely visible";
    // If all 40 rows fitted into the view, the check above would pass without any scrolling. Row 0
    // being out of sight proves that the list moved.
    EXPECT_FALSE(
        history->viewport()->rect().intersects(history->visualRect(history->model()->index(0, 1))));
}

TEST_F(MainWindowTest, EachClearHistoryEmptiesOnlyItsList) {
    window.OnStartBootp();
    hear("00-1A-2B-3C-4D-5E");
    bind(1);
    QTest::mouseClick(find<QPushButton>("clearRequestHistory"), Qt::LeftButton);
    EXPECT_EQ(model.requestHistory().count(), 0);
    EXPECT_EQ(model.setupList().count(), 1);
    // Puts a request back into the emptied history, so that clearing the setup list has something
    // in the other list to leave alone.
    hear("00-1A-2B-3C-4D-5E");
    QTest::mouseClick(find<QPushButton>("clearSetupList"), Qt::LeftButton);
    EXPECT_EQ(model.setupList().count(), 0);
    EXPECT_EQ(model.requestHistory().count(), 1);
    bind(2);
    // Numbering starts again at 1 in an emptied list, although this is the second device bound in
    // the test.
    EXPECT_EQ(model.setupList().text(0, 0), "1");
}

// "Clear History" and Delete ask nothing, as ever; what they removed comes back with Ctrl+Z
// or the status line's Undo, which shows only while there is something to put back.
TEST_F(MainWindowTest, ClearAndDeleteAreUndoneFromTheKeyboardOrTheStatusLine) {
    for (int i = 1; i <= 3; ++i)
        bind(i);
    // The pointer is fetched once and reused: the button stays in the window and is merely shown
    // or hidden.
    auto* undo = find<QToolButton>("undo");
    nextFrame();
    EXPECT_FALSE(undo->isVisible());

    QTest::mouseClick(find<QPushButton>("clearSetupList"), Qt::LeftButton);
    EXPECT_EQ(model.setupList().count(), 0);
    // The rows are gone at once, but the Undo button belongs to the status line and appears with
    // its next update.
    nextFrame();
    EXPECT_TRUE(undo->isVisible());
    EXPECT_TRUE(
        window.StatusText().contains("3 bindings removed by Clear History (Ctrl+Z puts them back)"))
        << window.StatusText().toStdString();

    // The key goes to the window and not to the list, so undo must work without the list having
    // the focus.
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(setupIps(), QStringList({"1:10.0.0.11", "2:10.0.0.12", "3:10.0.0.13"}));
    EXPECT_TRUE(window.StatusText().contains("3 bindings put back (Clear History)"));
    nextFrame();
    EXPECT_FALSE(undo->isVisible());

    // Row 1 is the second row, 10.0.0.12. Undo has to put it back between its neighbours with the
    // old numbers, not at the end of the table.
    model.setupList().SelectRow(1);
    window.OnDeleteDevice();
    EXPECT_EQ(setupIps(), QStringList({"1:10.0.0.11", "2:10.0.0.13"}));
    nextFrame();
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(setupIps(), QStringList({"1:10.0.0.11", "2:10.0.0.12", "3:10.0.0.13"}));
}

TEST_F(MainWindowTest, MakerFilterChangesNoRowAlreadyShown) {
    window.OnStartBootp();
    hear("00-1A-2B-3C-4D-5E");
    auto* box = find<QCheckBox>("deviceOnly");
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(model.IsDeviceOnly());
    EXPECT_EQ(model.requestHistory().count(), 1);
    // This maker's prefix is not the wanted one, so with the filter on the request is dropped. The
    // next one has the prefix plus three octets, a full MAC, and is the single row added: 1
    // becomes 2.
    hear("00-1A-2B-3C-4D-5E");
    hear(QString::fromLatin1(bootp::kMakerOuiPrefix) + "-01-02-03");
    EXPECT_EQ(model.requestHistory().count(), 2);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(model.IsDeviceOnly());
    // Switching the filter off does not bring back the request dropped while it was on. Unlike the
    // text filter over the history, this one decides what is stored.
    EXPECT_EQ(model.requestHistory().count(), 2);
}

TEST_F(MainWindowTest, OnlyARightPressOnTheListRowsArmsTheMenu) {
    auto* setup = find<QTableView>("setupList");
    window.ShowSetupListMenu(QPoint(10, 10)); // a request without a press: nothing opens
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // The header is a widget of its own inside the table, so a press on it must be told apart from
    // one on the rows' viewport.
    rightPressOn(setup->horizontalHeader()->viewport());
    EXPECT_FALSE(window.IsMenuArmed()) << "a press on the column headers does not count";
    rightPressOn(find<QTableView>("requestHistoryList")->viewport());
    EXPECT_FALSE(window.IsMenuArmed());
    rightPressOn(setup->viewport());
    EXPECT_TRUE(window.IsMenuArmed());

    bool opened = false;
    // Set up before the menu opens, because the flag is read as soon as ShowSetupListMenu()
    // returns: the menu has to open, be checked and close within that call.
    onNextPopup([&](QWidget* w) { opened = qobject_cast<QMenu*>(w) != nullptr; });
    window.ShowSetupListMenu(setup->viewport()->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(opened);
    EXPECT_FALSE(window.IsMenuArmed()) << "closing the menu disarms it";
}

TEST_F(MainWindowTest, MenuItemsAreGreyedWithoutRowsOrSelection) {
    // Builds a new menu for each call, since an item's enabled state is that of the moment the
    // menu was made. With no parent widget the unique_ptr is its owner. A separator has no text
    // and appears as an empty string in the list.
    auto enabled = [&] {
        std::unique_ptr<QMenu> menu(window.CreateSetupListMenu(nullptr));
        QStringList items;
        for (QAction* a : menu->actions())
            items << a->text() + (a->isEnabled() ? "" : " (grey)");
        return items;
    };
    // The four commands first, then the copy items after a separator.
    const QStringList greyed = {"Add New Device",
                                "Delete Device (grey)",
                                "Device Information (grey)",
                                "Reset with Network Default (grey)",
                                "",
                                "Copy MAC (grey)",
                                "Copy IP (grey)",
                                "",
                                "Device Information for address...",
                                "Disable BOOTP (grey)",
                                "Find Devices...",
                                "Check All"};
    EXPECT_EQ(enabled(), greyed) << "empty table";
    bind(1);
    bind(2);
    EXPECT_EQ(enabled(), greyed) << "rows but no selection";
    // One selected row is enough to enable delete, information, reset and the copy items. Disable
    // BOOTP stays grey, as it depends on what is known about the device and not on the selection
    // alone.
    model.setupList().SelectRow(1);
    EXPECT_EQ(enabled(), QStringList({"Add New Device", "Delete Device", "Device Information",
                                      "Reset with Network Default", "", "Copy MAC", "Copy IP", "",
                                      "Device Information for address...", "Disable BOOTP (grey)",
                                      "Find Devices...", "Check All"}))
        << "Disable BOOTP waits until the device is seen at its address";
}

TEST_F(MainWindowTest, DeleteDeviceRemovesTheFirstSelectedRowOnly) {
    for (int i = 1; i <= 3; ++i)
        bind(i);
    window.OnDeleteDevice(); // nothing selected: nothing happens
    EXPECT_EQ(model.setupList().count(), 3);

    model.setupList().SelectRow(1);
    window.OnDeleteDevice();
    EXPECT_EQ(setupIps(), QStringList({"1:10.0.0.11", "2:10.0.0.13"}));

    // The rows are now .11, .13 and .14. With rows 0 and 2 selected, just .11 goes; .14 stays
    // although it was selected too.
    bind(4);
    model.setupList().SelectRow(0);
    model.setupList().SelectRow(2);
    window.OnDeleteDevice();
    EXPECT_EQ(setupIps(), QStringList({"1:10.0.0.13", "2:10.0.0.14"}));

    // Through the menu item, chosen from the open menu.
    model.setupList().selectionModel()->clear();
    model.setupList().SelectRow(1);
    rightPressOn(find<QTableView>("setupList")->viewport());
    // The right press arms the menu but can also change the selection, as item views select on a
    // press. Clearing and selecting row 1 again makes sure that the menu command acts on .14.
    model.setupList().selectionModel()->clear();
    model.setupList().SelectRow(1);
    onNextPopup([](QWidget* w) {
        auto* menu = qobject_cast<QMenu*>(w);
        ASSERT_NE(menu, nullptr);
        // Position 1 is Delete Device, after Add New Device. The index follows the menu's order,
        // so a command inserted ahead of it breaks this test.
        menu->actions().at(1)->trigger();
    });
    window.ShowSetupListMenu(QPoint(20, 20));
    EXPECT_EQ(setupIps(), QStringList({"1:10.0.0.13"}));
}

// Enter presses the focused button, and only a button: on the filter, the maker check box or
// a list without a picked row it does nothing, as before.
TEST_F(MainWindowTest, EnterPressesTheFocusedButtonAndNothingElse) {
    // One row for each widget that gets the focus, with the state expected after the key. For
    // clearSetupList that is 0 rows, as the press empties the table; in the other cases the bound
    // row stays.
    struct Case {
        const char* focus;
        bool running;    // Start Bootp was pressed
        int setupRows;   // of the one bound, after the key
        bool deviceOnly; // the maker filter
    };
    const Case cases[] = {
        {"startBootp", true, 1, false},     {"clearSetupList", false, 0, false},
        {"requestFilter", false, 1, false}, {"deviceOnly", false, 1, false},
        {"setupList", false, 1, false},
    };
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter, so each case runs with
    // both.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.focus) + (key == Qt::Key_Enter ? " Enter" : " Return"));
            // All cases share the fixture's one window, so each starts again from a stopped
            // server, one bound row and no selection. The maker check box needs no reset because
            // no case is expected to change it.
            window.OnStopBootp();
            model.setupList().ClearSetupRows();
            bind(1);
            model.setupList().selectionModel()->clear();
            find<QWidget>(c.focus)->setFocus();
            // The key goes to the widget that really has the focus, so the case also depends on
            // setFocus() having worked.
            QTest::keyClick(QApplication::focusWidget(), key);
            // Enter in a QDialog can press a default button or end the dialog from any field. The
            // window still being open and the states below show that neither happened.
            EXPECT_TRUE(window.isVisible());
            EXPECT_EQ(model.IsRunning(), c.running);
            EXPECT_EQ(model.setupList().count(), c.setupRows);
            EXPECT_EQ(find<QCheckBox>("deviceOnly")->isChecked(), c.deviceOnly);
            // The recorder is not emptied between cases, so a message from an earlier case would
            // show up here as well.
            EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('|').toStdString();
        }
    }
}

// Escape is easily hit: while devices are bound it asks first, saying how many get no more
// answers, and No keeps the window and the server. Yes, or an empty table, ends the window
// and closes the socket as before; the close box ends it without a question.
TEST_F(MainWindowTest, EscapeAsksFirstWhileDevicesAreBound) {
    window.OnStartBootp();
    bind(1);
    bind(2);
    // The answer has to be ready before the key is sent, because the question is asked and
    // answered while keyClick() is still running.
    messages.answers = {false};
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_EQ(messages.questions,
              QStringList("End Tarnwick?\r\nThe 2 bound devices get no more answers until "
                          "Tarnwick runs again."));
    EXPECT_EQ(messages.captions, QStringList("Tarnwick"));
    // The question belongs to the main window, so it is modal to that window. value(0) gives null
    // rather than asserting if no owner was recorded.
    EXPECT_EQ(messages.owners.value(0), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(model.IsRunning());
    EXPECT_NE(model.serverSocket(), nullptr);

    // Leaves exactly one row, which needs the other wording: "The bound device gets" in place of
    // "The 2 bound devices get".
    model.setupList().ClearSetupRows();
    bind(3);
    messages.answers = {true};
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(messages.questions.value(1),
              "End Tarnwick?\r\nThe bound device gets no more answers until Tarnwick runs "
              "again.");
    EXPECT_FALSE(window.isVisible());
    // Escape ends the dialog as a rejection, which is also what QDialog does by itself.
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_EQ(model.serverSocket(), nullptr);
}

TEST_F(MainWindowTest, EscapeWithAnEmptyTableAndTheCloseBoxEndAtOnce) {
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(model.serverSocket(), nullptr);

    // A second window on the same model: the first one closed the socket, so OnInitDialog() can
    // open it again. The table has a row this time, which would make Escape ask.
    CTarnwickDlg again(model, messages, UdpEndpoints::Loopback());
    ASSERT_TRUE(again.OnInitDialog());
    again.show();
    bind(1);
    EXPECT_TRUE(again.close());
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(model.serverSocket(), nullptr);
    // Covers both endings: Escape over an empty table and the close box over a table with one row.
    EXPECT_TRUE(messages.questions.isEmpty());
}

// F1 opens the help now; the About box comes from "?" and from the Help menu, and names the
// package's version and the man page after its own version line.
TEST_F(MainWindowTest, AboutBoxFromTheButtonAndTheHelpMenu) {
    for (int way = 0; way < 2; ++way) {
        // Done again for each way, because the About box took the activation in the first round.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QString title, version, package, manual;
        onNextPopup([&](QWidget* w) {
            title = w->windowTitle();
            // This local hides the helper function label() inside the if statement; the lines
            // after it call the helper again.
            if (auto* label = w->findChild<QLabel*>("versionText"))
                version = label->text();
            package = label(w, "packageVersion");
            manual = label(w, "manualHint");
        });
        if (way == 0) {
            QTest::mouseClick(find<QWidget>("about"), Qt::LeftButton);
        } else {
            // The menu is not opened. Its second action is triggered directly, so About has to
            // stay at position 1.
            auto* help = window.findChild<QMenu*>("helpMenu");
            ASSERT_NE(help, nullptr);
            help->actions().at(1)->trigger();
        }
        EXPECT_EQ(title, "About Tarnwick") << way;
        EXPECT_EQ(version, "Tarnwick Version 1.000") << way;
        // The macro is joined to the text by the compiler, so it must be defined as a string
        // literal.
        EXPECT_EQ(package, "Package version " TARNWICK_EXPECTED_VERSION) << way;
        EXPECT_TRUE(manual.contains("man tarnwick")) << manual.toStdString();
    }
}

// The history stands still while a row is picked or the pointer is over it, and says how
// many requests came in meanwhile; the button goes back to the newest.
TEST_F(MainWindowTest, HeldHistoryDoesNotScrollAndCountsNewRequests) {
    window.OnStartBootp();
    auto* history = find<QTableView>("requestHistoryList");
    auto* newest = find<QPushButton>("newRequests");
    // Gives the row under the view's top left corner, or -1 when there is none; (1, 1) keeps clear
    // of the very edge.
    auto topRow = [&] { return history->indexAt(QPoint(1, 1)).row(); };
    // True when the whole cell of the last row is in view. A row that is half cut off does not
    // count, as contains() needs the full rectangle.
    auto lastVisible = [&] {
        const int rows = history->model()->rowCount();
        return history->viewport()->rect().contains(
            history->visualRect(history->model()->index(rows - 1, 1)));
    };
    hear("00-1A-2B-3C-4D-00");
    nextFrame();

    for (const char* hold : {"selection", "pointer"}) {
        SCOPED_TRACE(hold);
        // The view has to be at the top before the hold begins, otherwise topRow() could not tell
        // a list that stood still from one that followed.
        history->scrollToTop();
        if (QByteArray(hold) == "selection")
            history->selectRow(0);
        else {
            // A test has no real pointer over the list, so the Enter event is sent to the viewport
            // by hand; the Leave event below ends that hold in the same way.
            QEvent enter(QEvent::Enter);
            QApplication::sendEvent(history->viewport(), &enter);
        }
        for (int i = 1; i <= 40; ++i)
            hear(QString("00-1A-2B-3C-4D-%1").arg(i, 2, 10, QLatin1Char('0')));
        nextFrame();
        EXPECT_EQ(topRow(), 0) << "the rows did not stay where they were";
        EXPECT_FALSE(lastVisible());
        EXPECT_TRUE(newest->isVisible());
        // Counts the requests since this hold began, not the rows in the history: in the second
        // pass the list already holds those of the first, and the button still says 40.
        EXPECT_EQ(newest->text(), "40 new requests");
        hear("00-1A-2B-3C-4D-99");
        nextFrame();
        EXPECT_EQ(newest->text(), "41 new requests");

        // Each hold ends in its own way: the button clears the selection as well as scrolling,
        // while for the pointer leaving the list is enough.
        if (QByteArray(hold) == "selection") {
            QTest::mouseClick(newest, Qt::LeftButton);
            EXPECT_FALSE(history->selectionModel()->hasSelection());
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(history->viewport(), &leave);
        }
        nextFrame();
        EXPECT_TRUE(lastVisible()) << "back to the newest";
        EXPECT_FALSE(newest->isVisible());
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(history->viewport(), &leave);
    hear("00-1A-2B-3C-4D-98");
    nextFrame();
    EXPECT_TRUE(lastVisible()) << "a free history follows new rows again";
    EXPECT_FALSE(newest->isVisible());
}

// A full history drops its oldest rows under a held view: the rows in view stay in place, and
// a double-click opens the request that was under the pointer when it was pressed.
TEST_F(MainWindowTest, DoubleClickActsOnThePressedRowWhileOldRowsGo) {
    window.OnStartBootp();
    auto* history = find<QTableView>("requestHistoryList");
    CRequestHistoryModel& rows = model.requestHistory();
    // Fills the history directly, without datagrams. The row number goes into the last two MAC
    // octets, so row 5000 (0x1388) is 02-00-00-00-13-88 and a row can be recognised after its
    // index has changed. This works up to 65536 rows.
    for (int i = 0; i < CRequestHistoryModel::kMaxRows; ++i) {
        CRequestHistoryModel::Row row;
        row.m_mac = MacAddress({0x02, 0, 0, 0, std::uint8_t(i >> 8), std::uint8_t(i & 0xFF)});
        rows.AppendRequestRow(std::move(row));
    }
    nextFrame();
    // Row 5000 is far from both ends, so the oldest rows can go without taking the rows in view
    // with them. kMaxRows must be larger than this index.
    history->scrollTo(history->model()->index(5000, 2), QAbstractItemView::PositionAtTop);
    // Two row heights and two pixels down is the third row in view, number 5002 when 5000 is at
    // the top. The measure relies on rows of equal height.
    const QModelIndex aimed = history->indexAt(QPoint(5, history->rowHeight(0) * 2 + 2));
    // The MAC is remembered and not the row number, because the numbers shift once old rows are
    // dropped.
    const QString aimedMac = aimed.siblingAtColumn(2).data().toString();
    ASSERT_FALSE(aimedMac.isEmpty());
    const QPoint at = history->visualRect(aimed.siblingAtColumn(2)).center();

    // The hold has to begin before the new request comes, or the view would follow it to the end
    // of the list.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(history->viewport(), &enter);
    // The first click of the double-click; the new request arrives between it and the second one.
    QTest::mousePress(history->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(history->viewport(), Qt::LeftButton, {}, at);
    hear("00-1A-2B-3C-4D-5E"); // the list is full: the oldest rows go
    nextFrame();
    // One row was added to a full list and the count is now below the limit, so at least two went:
    // old rows are dropped in blocks, which shifts the index of the aimed row by more than one.
    EXPECT_LT(rows.count(), CRequestHistoryModel::kMaxRows);

    QString opened;
    onNextPopup([&](QWidget* w) { opened = label(w, "macText"); });
    // The same point on the screen must still show the aimed row, so the box that opens has to
    // name the MAC read before the rows went.
    QTest::mouseDClick(history->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(opened, aimedMac);
}

TEST_F(MainWindowTest, FilterHidesHistoryRowsWithoutDroppingThem) {
    window.OnStartBootp();
    auto* history = find<QTableView>("requestHistoryList");
    hear("02-54-57-00-00-01");
    hear("00-11-22-33-44-55");
    hear("02-54-57-00-00-02");
    auto* filter = find<QLineEdit>("requestFilter");
    nextFrame();
    // The text is looked for anywhere in the MAC: "00-00" is in the two 02-54-57 addresses but not
    // in 00-11-22-33-44-55. Typing filters at once, with no frame to wait for.
    QTest::keyClicks(filter, "00-00");
    EXPECT_EQ(history->model()->rowCount(), 2);
    filter->clear();
    QTest::keyClicks(filter, "11-22");
    ASSERT_EQ(history->model()->rowCount(), 1);
    EXPECT_EQ(model.requestHistory().count(), 3) << "hidden rows stay in the history";
    // Of these two just the first contains "11-22", so the visible rows go from 1 to 2 while the
    // history holds 5.
    hear("00-11-22-33-44-66");
    hear("02-54-57-00-00-03");
    nextFrame();
    EXPECT_EQ(history->model()->rowCount(), 2) << "new rows are filtered as they come";

    QString opened;
    onNextPopup([&](QWidget* w) { opened = label(w, "macText"); });
    // Row 1 of the filtered view is row 3 of the history, ending in 66. Taking the index for a
    // history row would open the one ending in 55.
    window.OnRequestDblClk(history->model()->index(1, 2));
    EXPECT_EQ(opened, "00-11-22-33-44-66") << "the visible row, not the history's row 1";

    filter->clear();
    // With the filter cleared all five requests show again, those that came in while it was set
    // included.
    EXPECT_EQ(history->model()->rowCount(), 5);
}

TEST_F(MainWindowTest, StatusLineSaysWhatTheServerDoes) {
    // Reads the two labels after a frame and joins them as StatusText() does: the hint goes on a
    // line of its own, and without a hint there is no line break.
    auto status = [&] {
        nextFrame();
        const QString hint = label(&window, "statusHint");
        return label(&window, "statusLine") + (hint.isEmpty() ? "" : "\n" + hint);
    };
    EXPECT_EQ(status(), "Server stopped  |  Interface: none chosen yet  |  0 bindings  |  "
                        "0 requests heard");
    EXPECT_EQ(window.StatusText(), status());
    bind(1);
    // The first binding brings the singular "1 binding" and, as the server is stopped, the hint.
    // Starting the server below takes the hint away.
    EXPECT_EQ(status(), "Server stopped  |  Interface: none chosen yet  |  1 binding  |  "
                        "0 requests heard\nBound devices are answered only while the server "
                        "runs (Start Bootp)");
    window.OnStartBootp();
    // Chooses the adapter at position 0, the single one the fixture has, so its name replaces
    // "none chosen yet".
    model.LoadAdapterParams(0);
    hear("00-1A-2B-3C-4D-5E");
    bind(2);
    EXPECT_EQ(status(),
              "Server running  |  Interface: " + model.adapters().AdapterNames().value(0) +
                  "  |  2 bindings  |  1 request heard");
    window.OnClearRequestHistory();
    EXPECT_TRUE(status().endsWith("1 request heard")) << "heard, not shown";
    // A bound device that asked is counted as bound; none of them has been seen yet.
    hear("00-00-00-00-00-01");
    // This is the MAC of bind(1), so one bound device has asked. The second binding has not asked
    // and is left out of this count, though it is among the 2 bindings.
    EXPECT_TRUE(status().endsWith("2 requests heard  |  1 bound, 0 online"))
        << status().toStdString();
}

// F5 anywhere in the window looks for every row's device, and the status line sums up what
// the looks found after the count of bindings.
TEST_F(MainWindowTest, F5ChecksEveryRowAndTheStatusLineSumsUp) {
    CBindingWatch& watch = model.bindingWatch();
    // Looking is switched on and the timing set before any row exists, so that the first look
    // already uses the short times and the ports below.
    watch.SetLooking(true);
    CBindingWatch::Timing timing;
    timing.m_nLookMs = 200;
    timing.m_nEipPort = 1; // nothing answers on loopback
    timing.m_nModbusPort = 1;
    timing.m_nEipTcpPort = 1;
    watch.SetTiming(timing);
    for (int i = 1; i <= 3; ++i)
        tablerows::Append(model.setupList(),
                          {QString("02-00-00-00-00-0%1").arg(i), QString("127.0.0.%1").arg(10 + i),
                           "255.0.0.0", ""},
                          "0");
    nextFrame();
    // The line break directly after "0 requests heard" is part of the check: the hint follows at
    // once, with no summary between them.
    EXPECT_TRUE(window.StatusText().startsWith(
        "Server stopped  |  Interface: none chosen yet  |  3 bindings  |  0 requests heard\n"))
        << "nothing looked at, nothing said: " << window.StatusText().toStdString();
    QTest::keyClick(&window, Qt::Key_F5);
    // Depending on how fast it goes, the check may still be queuing rows or may have begun its
    // looks; either shows that F5 started it.
    EXPECT_TRUE(watch.IsCheckingAll() || watch.LookCount() > 0);
    // Waits for the third row, 127.0.0.13. The count of 3 in the status line below then shows that
    // the other two were looked at as well.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model.setupList().text(2, CSetupListModel::ColStatus) ==
                   "not seen at 127.0.0.13";
        },
        5000));
    nextFrame();
    EXPECT_TRUE(window.StatusText().contains("  |  0 requests heard  |  table: 3 not seen\n"))
        << window.StatusText().toStdString();
}

// The words of the summary, a count of none left out.
TEST(StatusLineSummaryTest, SaysOnlyWhatIsThere) {
    // The summary's numbers stand, in order, for online, other device, not seen, not verified and
    // not checked. With {9, 1, 1, 0, 1} the fourth is zero, so "not verified" is left out.
    struct Case {
        CBindingWatch::Summary summary;
        const char* text;
    };
    // In the first case 5 rows are unchecked and nothing else is known, which gives no text at
    // all: unchecked rows are mentioned only beside a result. The second and third show "1 other
    // device" against "2 other devices".
    const Case cases[] = {
        {{0, 0, 0, 0, 5}, ""},
        {{9, 1, 1, 0, 1}, "  |  table: 9 online, 1 other device, 1 not seen, 1 not checked"},
        {{0, 2, 0, 3, 0}, "  |  table: 2 other devices, 3 not verified"},
        {{0, 0, 2, 0, 0}, "  |  table: 2 not seen"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStatusLine::SummaryText(c.summary), c.text) << c.text;
}

TEST_F(MainWindowTest, KeyboardOnTheSetupList) {
    auto* setup = find<QTableView>("setupList");
    for (int i = 1; i <= 4; ++i)
        bind(i);
    setup->setFocus();

    // Rows 0 and 2 are .11 and .13. The Delete key removes both, whereas the Delete Device command
    // stops after the first selected row.
    model.setupList().SelectRow(0);
    model.setupList().SelectRow(2);
    QTest::keyClick(setup, Qt::Key_Delete);
    EXPECT_EQ(setupIps(), QStringList({"1:10.0.0.12", "2:10.0.0.14"}))
        << "Delete removes every selected row";

    // The Menu key and Shift+F10 open the pop-up menu without a right click; F10 alone not.
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        QString title;
        // The title is read while the menu is open, as it is closed straight after the check. A
        // window that is not a menu leaves it empty, and the comparison below fails.
        onNextPopup([&](QWidget* w) {
            if (auto* menu = qobject_cast<QMenu*>(w))
                title = menu->title();
        });
        QTest::keyClick(setup, key, modifiers);
        EXPECT_EQ(title, "Setup List Menu") << key;
        // The keyboard opens the menu without a right press to arm it, and closing it must not
        // leave it armed for a later request.
        EXPECT_FALSE(window.IsMenuArmed());
    }
    QTest::keyClick(setup, Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Copy MAC and Copy IP take the first selected row.
    model.setupList().selectionModel()->clear();
    // After the deletion the rows are .12 and .14, so row 1 is the device from bind(4): MAC ending
    // in 04, address 10.0.0.14.
    model.setupList().SelectRow(1);
    window.OnCopyMac();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "00-00-00-00-00-04");
    window.OnCopyIp();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "10.0.0.14");
}

// Enter and a double-click on a setup row open Device Information for that row.
TEST_F(MainWindowTest, EnterOrDoubleClickOnASetupRowProbesThatDevice) {
    auto* setup = find<QTableView>("setupList");
    // Ports on which nobody listens make loopback refuse the connection at once, so the probe ends
    // with a known message and no long wait.
    DevicePorts nobody;
    nobody.m_nEip = freePort();
    nobody.m_nModbus = freePort();
    window.SetDevicePorts(nobody);
    tablerows::Append(model.setupList(), {"02-54-57-00-00-01", "127.0.0.1", "255.0.0.0", "0.0.0.0"},
                      "4046586826");
    setup->setFocus();
    // The list has the focus but no selected row, so there is no device to probe and no message
    // may appear.
    QTest::keyClick(setup, Qt::Key_Return);
    EXPECT_TRUE(messages.texts.isEmpty()) << "Enter without a selected row does nothing";

    model.setupList().SelectRow(0);
    QTest::keyClick(setup, Qt::Key_Return);
    EXPECT_EQ(
        messages.texts,
        QStringList{"Cannot connect to device.\r\n127.0.0.1: connection refused"
                    "\r\nNo connection to the device: check its address, its cable and the "
                    "interface; over a "
                    "slow link a longer \"EtherNet/IP answer bound (ms)\" in Settings helps."});
    // Enter was used up by the list and did not end the dialog.
    EXPECT_TRUE(window.isVisible());

    // Without a selection the double-click has to find its row from the pointer. The last check
    // shows that the clicked row is selected afterwards.
    model.setupList().selectionModel()->clear();
    const QPoint row = setup->visualRect(model.setupList().index(0, 1)).center();
    // As a mouse gives it: press and release, then the double-click.
    QTest::mousePress(setup->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseRelease(setup->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(setup->viewport(), Qt::LeftButton, {}, row);
    // The recorder still holds the message from Enter, so 2 means that the double-click probed
    // exactly once.
    EXPECT_EQ(messages.texts.size(), 2);
    EXPECT_EQ(model.setupList().FirstSelectedSetupRow(), 0);
}

// Settings... shows the kept values; Ok keeps what was typed and the probe uses it from then
// on, Cancel changes nothing. A --device-timeout of the run holds over the kept values, and
// the window says so.
TEST_F(MainWindowTest, SettingsWindowKeepsItsValuesAndTheRunsTimeoutHolds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DeviceSettingsFile file(dir.filePath("tarnwick.conf"));
    DeviceSettings kept;
    kept.m_nModbusWaitMs = 120;
    // Saved before the window is told of the file, so the 120 ms it reports must have been read
    // from there.
    ASSERT_TRUE(file.Save(kept));
    window.UseDeviceSettings(file);
    EXPECT_EQ(window.deviceSettings(), kept);

    struct Shown {
        int modbus = 0;
        int eip = 0;
        bool note = false;
        QString noteText;
    };
    // Opens the window with the button, notes what it shows, types into the boxes that
    // values names (empty: none) and closes it with the button named close.
    auto settings = [&](std::vector<std::pair<const char*, const char*>> values,
                        const char* close) {
        // Filled in while the click on the settings button is still running: the window is modal,
        // so the click returns after it has closed, and shown is complete by then.
        Shown shown;
        whenWindowOpens([&](QWidget* w) {
            auto* modbus = w->findChild<QSpinBox*>("modbusAnswerWait");
            auto* eip = w->findChild<QSpinBox*>("eipAnswerBound");
            auto* note = w->findChild<QLabel*>("settingsNote");
            ASSERT_TRUE(modbus && eip && note);
            // isVisibleTo() asks whether the note would show inside its window, so a note hidden
            // on purpose is told apart from one whose window is not up yet.
            shown = {modbus->value(), eip->value(), note->isVisibleTo(w), note->text()};
            for (const auto& [name, text] : values) {
                auto* box = w->findChild<QSpinBox*>(name);
                box->setFocus();
                // Selects the old number so that typing replaces it and does not add digits to it.
                box->selectAll();
                QTest::keyClicks(box, text);
            }
            QTest::mouseClick(w->findChild<QPushButton*>(close), Qt::LeftButton);
        });
        QTest::mouseClick(find<QPushButton>("settings"), Qt::LeftButton);
        return shown;
    };

    Shown shown = settings({{"modbusAnswerWait", "999"}}, "cancel");
    // These are the values from before the typing: 120 from the file, and 500 for the wait that
    // was never set.
    EXPECT_EQ(shown.modbus, 120);
    EXPECT_EQ(shown.eip, 500);
    EXPECT_FALSE(shown.note);
    // Cancel must leave both the values in force and the file as they were, so each is compared.
    EXPECT_EQ(window.deviceSettings(), kept);
    EXPECT_EQ(file.Load(), kept);

    settings({{"modbusAnswerWait", "500"}}, "ok");
    kept.m_nModbusWaitMs = 500;
    EXPECT_EQ(window.deviceSettings(), kept);
    EXPECT_EQ(file.Load(), kept);

    // Another run, with --device-timeout 300: both waits are 300 ms whatever is kept, and
    // the window edits the kept values.
    window.UseDeviceSettings(file, 300);
    // The run's timeout replaces both waits, 500 and 500 in the file, with 300.
    EXPECT_EQ(window.deviceSettings().m_nModbusWaitMs, 300);
    EXPECT_EQ(window.deviceSettings().m_nEipBoundMs, 300);
    shown = settings({{"eipAnswerBound", "2000"}}, "ok");
    // The box shows the kept 500 and not the 300 in force. Showing 300 would make Ok write the
    // run's timeout into the file.
    EXPECT_EQ(shown.modbus, 500);
    EXPECT_TRUE(shown.note);
    EXPECT_TRUE(shown.noteText.contains("--device-timeout 300")) << shown.noteText.toStdString();
    // The file now holds 500 and 2000, while the two waits in force stay at 300 for the rest of
    // this run.
    kept.m_nEipBoundMs = 2000;
    EXPECT_EQ(file.Load(), kept);
    EXPECT_EQ(window.deviceSettings().m_nModbusWaitMs, 300);
    EXPECT_EQ(window.deviceSettings().m_nEipBoundMs, 300);
    EXPECT_TRUE(messages.texts.isEmpty());
}

// The server's options follow the settings window: shown after the device waits, kept with
// them, and in force for the next request once Ok is pressed.
TEST_F(MainWindowTest, SettingsWindowSetsHowTheServerAnswers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DeviceSettingsFile file(dir.filePath("tarnwick.conf"));
    window.UseDeviceSettings(file);
    EXPECT_EQ(model.replyOptions(), ReplyOptions()) << "DHCP on, no lease end, fixed xid";

    QStringList order;
    QString leaseShown;
    whenWindowOpens([&](QWidget* w) {
        // Collects the names of the number and check boxes in the order findChildren() gives them,
        // which follows how the window was built. The trusted relays are a line edit and so do not
        // appear in the list.
        for (QWidget* child : w->findChildren<QWidget*>())
            if (qobject_cast<QSpinBox*>(child) || qobject_cast<QCheckBox*>(child))
                order << child->objectName();
        auto* dhcp = w->findChild<QCheckBox*>("dhcp");
        auto* lease = w->findChild<QSpinBox*>("leaseTime");
        auto* echo = w->findChild<QCheckBox*>("echoTransactionId");
        ASSERT_TRUE(dhcp && lease && echo);
        EXPECT_TRUE(dhcp->isChecked());
        EXPECT_FALSE(echo->isChecked());
        // Read as text and not as a number, because the box shows a word for a lease without an
        // end.
        leaseShown = lease->text();
        // A check box reacts on its mark and label, not on the empty space beside them, so the
        // click goes 5 pixels from the left edge; the middle of a wide box could miss.
        QTest::mouseClick(dhcp, Qt::LeftButton, {}, QPoint(5, dhcp->height() / 2));
        QTest::mouseClick(echo, Qt::LeftButton, {}, QPoint(5, echo->height() / 2));
        lease->setFocus();
        lease->selectAll();
        QTest::keyClicks(lease, "3600");
        QTest::mouseClick(w->findChild<QPushButton*>("ok"), Qt::LeftButton);
    });
    QTest::mouseClick(find<QPushButton>("settings"), Qt::LeftButton);
    EXPECT_EQ(order, QStringList({"modbusAnswerWait", "eipAnswerBound", "dhcp", "leaseTime",
                                  "echoTransactionId", "discoveryListen", "startServingAtLaunch"}));
    EXPECT_EQ(leaseShown, "infinite");
    // The outcome of the clicks: DHCP from on to off, a lease of 3600 seconds, the transaction ID
    // echoed, and no trusted relays.
    const ReplyOptions chosen{false, 3600, true, {}};
    EXPECT_EQ(model.replyOptions(), chosen);
    // Loading the file again shows that the options were also saved, not just handed to the
    // running server.
    EXPECT_EQ(file.Load().ToReplyOptions(), chosen);
    EXPECT_TRUE(messages.texts.isEmpty());
}

// The trusted relays are one line of addresses. Ok waits while the line does not read, and
// the note says why; a list that reads is kept and in force for the next request.
TEST_F(MainWindowTest, SettingsWindowTakesTrustedRelaysOnlyAsAListOfAddresses) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DeviceSettingsFile file(dir.filePath("tarnwick.conf"));
    window.UseDeviceSettings(file);
    QStringList notes;
    std::vector<bool> okEnabled;
    whenWindowOpens([&](QWidget* w) {
        auto* relays = w->findChild<QLineEdit*>("trustedRelays");
        auto* ok = w->findChild<QPushButton*>("ok");
        auto* note = w->findChild<QLabel*>("settingsNote");
        ASSERT_TRUE(relays && ok && note);
        EXPECT_EQ(relays->text(), "");
        // Three texts in turn: a trailing comma that leaves an empty item, a multicast address
        // after a good one, and two good addresses with stray spaces.
        for (const char* typed : {"10.99.0.1,", "10.99.0.1, 224.0.0.5", " 10.99.0.1 , 10.98.0.1"}) {
            relays->setFocus();
            relays->selectAll();
            QTest::keyClicks(relays, typed);
            okEnabled.push_back(ok->isEnabled());
            // A hidden note is recorded as an empty string, so notes and okEnabled keep one entry
            // for each text typed.
            notes << (note->isVisibleTo(w) ? note->text() : QString());
        }
        // Pressed while the third text is in the box, so that list is the one taken over.
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    QTest::mouseClick(find<QPushButton>("settings"), Qt::LeftButton);
    EXPECT_EQ(okEnabled, std::vector<bool>({false, false, true}));
    EXPECT_EQ(notes,
              QStringList({"an empty item in the list", "224.0.0.5 is a multicast address", ""}));
    const std::vector<Ipv4Address> relays = {Ipv4Address({10, 99, 0, 1}),
                                             Ipv4Address({10, 98, 0, 1})};
    EXPECT_EQ(model.replyOptions().m_trustedRelays, relays);
    // The spaces typed around the addresses are gone in the file, and their order is kept.
    EXPECT_EQ(file.Load().m_strTrustedRelays, "10.99.0.1,10.98.0.1");
    EXPECT_TRUE(messages.texts.isEmpty());
}

// Does without the fixture, whose SetUp() needs the window to start well; here the port has to be
// taken first.
TEST(MainWindowStart, ServerPortInUseShowsTheMessageAndFails) {
    // This socket holds the port for the whole test. Its number is read after Create(), once the
    // socket is bound, and then given to the window as its own port.
    CUdpSock holder(UdpEndpoints::Loopback());
    ASSERT_TRUE(holder.Create());
    UdpEndpoints taken = UdpEndpoints::Loopback();
    taken.localPort = holder.LocalPort();
    FakeHostNetwork host;
    CTarnwickModel model(&host);
    RecordingMessageSink messages;
    CTarnwickDlg window(model, messages, taken);
    QString reason;
    // The failure is reported twice: as text through reason, for the caller, and as one message to
    // the operator.
    EXPECT_FALSE(window.OnInitDialog(&reason));
    EXPECT_FALSE(reason.isEmpty());
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.captions[0], "Tarnwick");
    // The message names the port that was in use, so the expected text is built from the holder's
    // number.
    EXPECT_EQ(messages.texts[0],
              QStringLiteral("Unable to create Bootp server socket\r\nBootp server software "
                             "can not continue.\r\nCheck your system or network setting\r\n"
                             "Address already in use: another DHCP or BOOTP server holds UDP "
                             "port %1")
                  .arg(holder.LocalPort()));
}

} // namespace
