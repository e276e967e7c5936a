/*
 * Drives the windows that bind an address to a device or reset one, and the main window's commands
 * that open them, with key presses, clicks and pastes, then checks fields, focus, messages, table
 * rows and sent packets. The fixtures share one rig: fake adapters, the model, a message sink that
 * is given its answers beforehand, and a sender that records what goes out. The first tests build
 * a window directly and look at its results. The later ones run a command of the main window,
 * which returns once its window is closed, so the callback that fills in and closes that window is
 * registered first.
 */
#include "common/MacAddress.h"
#include "support/FakeHostNetwork.h"
#include "support/QtPrinters.h"
#include "support/RecordingMessageSink.h"
#include "support/RecordingSender.h"
#include "support/SetupCommandsRig.h"
#include "support/TableRows.h"
#include "support/WidgetTestHelpers.h"
#include "support/WindowWatcher.h"
#include "ui/CAboutDlg.h"
#include "ui/CIpAddressEdit.h"
#include "ui/CIpSetDlg.h"
#include "ui/CNewIpSetDlg.h"
#include "ui/CResetDlg.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace {

using namespace widgettest;

// Finds a control by type and object name, so renaming one in a window shows up here at run time
// and not when compiling. A miss is reported with its name and then returned as null.
template <class T> T* child(QWidget* w, const QString& name) {
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name.toStdString();
    return c;
}

// Octets count from 0 at the left, so i runs from 0 to 5.
QLineEdit* octet(QWidget* w, int i) {
    return child<QLineEdit>(w, QString("macOctet%1").arg(i));
}

// Qt reports a focus widget only while one of the application's windows is active, so tests that
// type or check the focus need this and not show() alone. The ASSERT leaves this helper, not the
// test that called it.
void showActive(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

class BindingWindowsTest : public ::testing::Test, protected SetupCommandsRig {
protected:
    void SetUp() override {
        // The adapters are set before Start(), so that the model finds them when it lists the
        // host's. eth0 comes first, and the windows open with its mask and gateway until another
        // adapter is chosen. eth1 differs in both, so a change of adapter can be seen in the
        // fields. The numbers 2 and 3 are interface indexes, not places in the list.
        host.adapters = {
            FakeHostNetwork::adapter("eth0", 2, "192.168.0.2", "255.255.255.0", "192.168.0.1"),
            FakeHostNetwork::adapter("eth1", 3, "10.0.0.2", "255.0.0.0", "10.0.0.1")};
        Start();
    }
};

// ---- the IP address field ----

// Each key goes to the control that has the focus when it is pressed.
void type(const char* keys) {
    for (const char* k = keys; *k; ++k) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) {
            // Stops at the first key without a target, so a lost focus gives one failure and not
            // one for each key that is left.
            ADD_FAILURE() << "nothing has the focus for '" << *k << "' of " << keys;
            return;
        }
        QTest::keyClick(focus, *k);
    }
}

// May be null: a field that has had nothing to refuse need not have a hint yet, so tests check the
// pointer before they use it.
QLabel* partHint(const CIpAddressEdit& edit) {
    return edit.findChild<QLabel*>("partHint");
}

TEST(IpAddressEdit, TypingMovesOnAndAPartOver255IsRefusedWithAHint) {
    CIpAddressEdit edit;
    showActive(edit);
    EXPECT_EQ(edit.text(), "0.0.0.0") << "a blank field";
    // A part has to have the focus before type() is called, since the keys go wherever the focus
    // is.
    edit.part(0)->setFocus();
    type("192");  // three digits move on
    type("168."); // so does a dot
    type("300");
    EXPECT_EQ(edit.part(2)->text(), "30") << "the third digit would make 300";
    EXPECT_EQ(QApplication::focusWidget(), edit.part(2)) << "the focus stays where it was refused";
    ASSERT_NE(partHint(edit), nullptr);
    EXPECT_TRUE(partHint(edit)->isVisible());
    EXPECT_EQ(partHint(edit)->text(), "300 is not a valid part: enter a number from 0 to 255");
    // Backspace turns the 30 that was kept into 3, and the 5 then makes 35, which is in range and
    // so clears the hint.
    QTest::keyClick(edit.part(2), Qt::Key_Backspace);
    type("5");
    EXPECT_EQ(edit.part(2)->text(), "35");
    EXPECT_FALSE(partHint(edit)->isVisible()) << "a good key ends the hint";

    // A digit put in front of the others is weighed the same way.
    edit.part(1)->setFocus();
    // setText does not move the focus, so the 9 typed below still goes to part 1.
    edit.part(1)->setText("25");
    // With the cursor in front the key would make 925, at the end it would make 259. The hint must
    // name the number that would really have come out, so the check has to weigh the text after
    // the insertion and not the old text with a digit added.
    edit.part(1)->setCursorPosition(0);
    type("9");
    EXPECT_EQ(edit.part(1)->text(), "25");
    EXPECT_EQ(partHint(edit)->text(), "925 is not a valid part: enter a number from 0 to 255");
    // The last part was never typed in and reads as 0 in the address.
    EXPECT_EQ(edit.text(), "192.25.35.0");

    // Set from code, a bad part does not cost the whole address: 10.1.2 is kept and 300 reads as
    // 0. Pasting the same kind of text into a part is refused as a whole instead.
    edit.setText("10.1.2.300");
    EXPECT_EQ(edit.text(), "10.1.2.0");
    edit.clear();
    EXPECT_EQ(edit.text(), "0.0.0.0");
}

// A dot just after three digits moved the focus on ends nothing more: typing a whole address
// over one already shown does not skip a part.
TEST(IpAddressEdit, ADotAfterAFullPartDoesNotSkipTheNextPart) {
    CIpAddressEdit edit;
    showActive(edit);
    // The field starts out filled, so a part that was skipped would show its old number, such as
    // 20 in part 1.
    edit.setText("10.20.30.40");
    edit.part(0)->setFocus();
    edit.part(0)->selectAll();
    type("255.255.0.0");
    EXPECT_EQ(edit.text(), "255.255.0.0");
    edit.part(0)->setFocus();
    edit.part(0)->selectAll();
    // Here each of the three dots follows a full part, so each one has to be swallowed.
    type("192.168.100.200");
    EXPECT_EQ(edit.text(), "192.168.100.200");
}

TEST(IpAddressEdit, AWholeAddressPastedIntoAPartFillsTheField) {
    struct Case {
        const char* pasted;
        const char* result;
        const char* hint; // empty: taken
    };
    // Blanks and line ends around the address are dropped. A part above 255 is named by itself in
    // the hint, while three or five numbers make the hint name the whole text.
    const Case cases[] = {
        {"192.168.10.20", "192.168.10.20", ""},
        {" 10.0.0.1\n", "10.0.0.1", ""},
        {"10.0.300.1", "1.2.3.4", "300 is not a valid part: enter a number from 0 to 255"},
        {"10.0.1", "1.2.3.4", "10.0.1 is not an IP address: enter four numbers from 0 to 255"},
        {"10.0.1.2.3", "1.2.3.4",
         "10.0.1.2.3 is not an IP address: enter four numbers from 0 to 255"},
    };
    for (const Case& c : cases) {
        // A new field for each case, so a hint from the case before cannot be taken for this
        // one's.
        CIpAddressEdit edit;
        showActive(edit);
        edit.setText("1.2.3.4");
        edit.part(0)->setFocus();
        edit.part(0)->selectAll();
        QApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(edit.part(0), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit.text(), c.result) << c.pasted;
        if (*c.hint) {
            EXPECT_EQ(QApplication::focusWidget(), edit.part(0)) << c.pasted;
            ASSERT_NE(partHint(edit), nullptr);
            EXPECT_TRUE(partHint(edit)->isVisible()) << c.pasted;
            EXPECT_EQ(partHint(edit)->text(), c.hint);
        } else {
            // The focus goes to the last part, as it would after typing the address to its end.
            EXPECT_EQ(QApplication::focusWidget(), edit.part(3)) << c.pasted;
            EXPECT_TRUE(!partHint(edit) || !partHint(edit)->isVisible()) << c.pasted;
        }
    }
}

// ---- Add New Device ----

TEST_F(BindingWindowsTest, NewDeviceFocusMovesAndUpperCase) {
    CNewIpSetDlg dlg(model.adapters(), model.hostParams(), messages);
    showActive(dlg);
    EXPECT_EQ(QApplication::focusWidget(), octet(&dlg, 0));
    // Lower case is turned into upper case as it is typed, and the second character moves the
    // focus on.
    QTest::keyClicks(octet(&dlg, 0), "0a");
    EXPECT_EQ(octet(&dlg, 0)->text(), "0A");
    EXPECT_EQ(QApplication::focusWidget(), octet(&dlg, 1));
    // The focus is looked up once a turn, before both keys are sent, so each turn relies on the
    // second key of the turn before having moved it.
    for (int i = 1; i < 6; ++i)
        QTest::keyClicks(QApplication::focusWidget(), "bc");
    EXPECT_EQ(octet(&dlg, 5)->text(), "BC");
    EXPECT_EQ(QApplication::focusWidget(), child<CIpAddressEdit>(&dlg, "ipAddress")->part(0));
    // Going back into a full field selects nothing special: a third character is accepted
    // and found at OK.
    octet(&dlg, 2)->setFocus();
    // Puts the cursor at the end without selecting, so the d is added to BC. With the text
    // selected it would replace BC.
    octet(&dlg, 2)->end(false);
    QTest::keyClicks(octet(&dlg, 2), "d");
    EXPECT_EQ(octet(&dlg, 2)->text(), "BCD");
}

// The whole window from the keyboard, as an operator fills it in: Tab leaves an address field
// from whichever part the typing ended in, for the next field.
TEST_F(BindingWindowsTest, NewDeviceFilledInWithTheKeyboardAlone) {
    CNewIpSetDlg dlg(model.adapters(), model.hostParams(), messages);
    showActive(dlg);
    // Looks the focus up at each press, so the same call works from whichever field the typing has
    // reached.
    const auto tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
    // Twelve digits without separators: each second one moves on, and the last leaves the focus in
    // the first part of the address, where the next line types.
    type("025457000001");
    type("10.1.2.3");
    tab();
    type("255.255.0.0");
    tab();
    type("10.1.0.1");
    tab();
    EXPECT_EQ(QApplication::focusWidget(), child<QComboBox>(&dlg, "interface"));
    tab();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // Ok
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('|').toStdString();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_strMac, "02-54-57-00-00-01");
    EXPECT_EQ(dlg.m_strIp, "10.1.2.3");
    EXPECT_EQ(dlg.m_strMask, "255.255.0.0");
    EXPECT_EQ(dlg.m_strGateway, "10.1.0.1");
}

// Ok checks the MAC before the address and shows one message at a time, so the case with both
// wrong expects the MAC message alone.
TEST_F(BindingWindowsTest, NewDeviceValidationMessagesInOrder) {
    struct Case {
        QStringList octets;
        const char* ip;
        const char* message; // empty: accepted
    };
    // A false MAC is one with an octet that is empty, has three characters or holds a character
    // that is not a hex digit. A single digit is good: A is read as 0A.
    const Case cases[] = {
        {{"0A", "1B", "2C", "3D", "4E", "5F"}, "", "Set new ip address"},
        {{"0A", "1B", "2C", "3D", "4E", "5FF"}, "192.168.0.10", "MAC address is false"},
        {{"0A", "", "2C", "3D", "4E", "5F"}, "192.168.0.10", "MAC address is false"},
        {{"0A", "1G", "2C", "3D", "4E", "5F"}, "192.168.0.10", "MAC address is false"},
        {{"0A", "1G", "2C", "3D", "4E", "5F"}, "", "MAC address is false"}, // only this one
        {{"A", "1B", "2C", "3D", "4E", "5F"}, "192.168.0.10", ""},
    };
    for (const Case& c : cases) {
        // The sink keeps its messages from case to case, so they are dropped here before the exact
        // list is compared.
        messages.texts.clear();
        CNewIpSetDlg dlg(model.adapters(), model.hostParams(), messages);
        dlg.show();
        // The texts are set directly, without key presses, so the automatic moves between the
        // fields play no part in what Ok gets to check.
        for (int i = 0; i < 6; ++i)
            octet(&dlg, i)->setText(c.octets[i]);
        child<CIpAddressEdit>(&dlg, "ipAddress")->setText(c.ip);
        QTest::mouseClick(child<QPushButton>(&dlg, "ok"), Qt::LeftButton);
        if (*c.message) {
            EXPECT_EQ(messages.texts, QStringList({c.message})) << c.octets.join('-').toStdString();
            EXPECT_TRUE(dlg.isVisible()) << "the window stays open";
        } else {
            EXPECT_TRUE(messages.texts.isEmpty());
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(dlg.m_strMac, "0A-1B-2C-3D-4E-5F") << "one digit is written with two";
            EXPECT_EQ(dlg.m_strIp, "192.168.0.10");
            // No case touches the mask or the gateway, so these are the values the window filled
            // in from eth0, the first adapter.
            EXPECT_EQ(dlg.m_strMask, "255.255.255.0");
            EXPECT_EQ(dlg.m_strGateway, "192.168.0.1");
        }
    }
}

// The choice of adapter is written to the shared adapters and host parameters as soon as it is
// made, not at Ok. That is why Cancel does not undo it and why the next window starts from it.
TEST_F(BindingWindowsTest, InterfaceChoiceRefillsTheFieldsAndOutlivesCancel) {
    CNewIpSetDlg dlg(model.adapters(), model.hostParams(), messages);
    dlg.show();
    auto* box = child<QComboBox>(&dlg, "interface");
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(child<CIpAddressEdit>(&dlg, "subnetMask")->text(), "255.255.255.0");
    // Opening the window is enough to set the host address to that of the adapter shown.
    EXPECT_EQ(model.hostParams().m_strHostIp, "192.168.0.2");
    box->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it. Without it the fields would still show eth0's values.
    emit box->activated(1);
    EXPECT_EQ(child<CIpAddressEdit>(&dlg, "subnetMask")->text(), "255.0.0.0");
    EXPECT_EQ(child<CIpAddressEdit>(&dlg, "gateway")->text(), "10.0.0.1");
    QTest::mouseClick(child<QPushButton>(&dlg, "cancel"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(model.hostParams().m_strHostIp, "10.0.0.2") << "the choice stays after Cancel";
    // 3 is the interface index of eth1, while its place in the box is 1. The two must not be mixed
    // up.
    EXPECT_EQ(model.adapters().ChosenInterfaceIndex(), 3);

    // The next window opens with that choice instead of going back to the first adapter.
    CNewIpSetDlg again(model.adapters(), model.hostParams(), messages);
    EXPECT_EQ(child<QComboBox>(&again, "interface")->currentIndex(), 1);
    EXPECT_EQ(child<CIpAddressEdit>(&again, "subnetMask")->text(), "255.0.0.0");
    EXPECT_EQ(model.adapters().ChosenInterfaceIndex(), 3);
}

// ---- Setup IP Address ----

TEST_F(BindingWindowsTest, SetupIpOpensWithTheLastBoundAddressAndTheFocusOnOk) {
    // Two rows for one MAC, so the test can tell which is used: the later one, with 192.168.0.11.
    // The texts are MAC, address, mask and gateway, followed by the transaction id.
    tablerows::Append(model.setupList(), {"00-1A-2B-3C-4D-5E", "192.168.0.10", "", ""}, "1");
    tablerows::Append(model.setupList(), {"00-1A-2B-3C-4D-5E", "192.168.0.11", "", ""}, "1");
    CIpSetDlg dlg(model.adapters(), model.hostParams(), model.setupList(), messages,
                  tablerows::Mac("00-1A-2B-3C-4D-5E"));
    showActive(dlg);
    EXPECT_EQ(dlg.windowTitle(), "Setup IP Address");
    EXPECT_EQ(child<QLabel>(&dlg, "macText")->text(), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(child<CIpAddressEdit>(&dlg, "ipAddress")->text(), "192.168.0.11");
    // The row's own mask and gateway, here blank (bound before any adapter was chosen).
    EXPECT_TRUE(child<CIpAddressEdit>(&dlg, "subnetMask")->isEnabled());
    EXPECT_TRUE(child<CIpAddressEdit>(&dlg, "gateway")->isBlank());
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>(&dlg, "ok"));
    QTest::keyClick(&dlg, Qt::Key_Return); // Enter alone confirms the bound address
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_strIp, "192.168.0.11");
}

TEST_F(BindingWindowsTest, SetupIpRefusesABlankAddress) {
    // The table is empty, so this device has no earlier address and the window opens with a blank
    // one.
    CIpSetDlg dlg(model.adapters(), model.hostParams(), model.setupList(), messages,
                  tablerows::Mac("00-1A-2B-3C-4D-5E"));
    dlg.show();
    EXPECT_EQ(child<CIpAddressEdit>(&dlg, "ipAddress")->text(), "0.0.0.0");
    QTest::mouseClick(child<QPushButton>(&dlg, "ok"), Qt::LeftButton);
    // The wording differs from the message Add New Device gives for a blank address, and both are
    // compared to the letter.
    EXPECT_EQ(messages.texts, QStringList({"Please set up new IP address"}));
    EXPECT_TRUE(dlg.isVisible());
}

// ---- Reset Device with Network Default ----

TEST_F(BindingWindowsTest, ResetWindowFillsTheFieldsFromAHeardMac) {
    struct Case {
        const char* mac;
        const char* fields;
    };
    // One-digit octets are padded, so 2-54-57-0-0-1 fills in 02 54 57 00 00 01. Five octets, a
    // last octet with three characters, or a G give no MAC at all, and the fields then stay empty
    // instead of being filled in part.
    const Case cases[] = {{"0A-1B-2C-3D-4E-5F", "0A1B2C3D4E5F"},
                          {"0A-1B-2C-3D-4E-5F ", "0A1B2C3D4E5F"},
                          {"A-1B-2C-3D-4E-5F", "0A1B2C3D4E5F"},
                          {"2-54-57-0-0-1", "025457000001"},
                          {"0A-1B-2C-3D-4E", ""},
                          {"0A-1B-2C-3D-4E-5F6", ""},
                          {"0A-1B-2C-3D-4E-5G", ""},
                          {"", ""}};
    for (const Case& c : cases) {
        // The window is handed the selected row's MAC, which a row holds as its octets. A
        // text reads as the MAC of the row it would make (spaces aside), and a text that is
        // no MAC makes no row, so the window is handed none.
        CResetDlg dlg(MacAddress::Parse(QString(c.mac).remove(' ')), messages);
        showActive(dlg);
        QString joined;
        for (int i = 0; i < 6; ++i)
            joined += octet(&dlg, i)->text();
        EXPECT_EQ(joined, c.fields) << c.mac;
        // The focus starts in the first octet whether or not a MAC was filled in.
        EXPECT_EQ(QApplication::focusWidget(), octet(&dlg, 0)) << c.mac;
    }
}

TEST_F(BindingWindowsTest, ResetWindowTakesTheFieldsAsTheyStand) {
    // std::nullopt stands for no selected row, so the fields start out empty.
    CResetDlg dlg(std::nullopt, messages);
    showActive(dlg);
    for (int i = 0; i < 5; ++i)
        QTest::keyClicks(QApplication::focusWidget(), "ab");
    QTest::keyClicks(QApplication::focusWidget(), "c");
    // One character does not complete an octet, so the focus waits in the last one. The d
    // completes it and moves on to Ok, as this window has no address field to go to.
    EXPECT_EQ(QApplication::focusWidget(), octet(&dlg, 5));
    QTest::keyClicks(QApplication::focusWidget(), "d");
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>(&dlg, "ok"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Five times AB, then CD: upper case and without separators, unlike the MAC text of Add New
    // Device.
    EXPECT_EQ(dlg.m_strMacHex, "ABABABABABCD");
}

// Here an empty octet is false only next to filled ones. Six empty octets are accepted and read as
// zeros, so the check has to look at the six together and not at each by itself.
TEST_F(BindingWindowsTest, ResetWindowOkWritesOneDigitWithTwoAndRefusesAFalseMac) {
    struct Case {
        QStringList octets;
        const char* hex; // nullptr: refused
    };
    const Case cases[] = {
        {{"A", "1B", "2C", "3D", "4E", "5F"}, "0A1B2C3D4E5F"},
        {{"", "", "", "", "", ""}, "000000000000"}, // an empty window resets 00-00-00-00-00-00
        {{"0A", "", "2C", "3D", "4E", "5F"}, nullptr},
        {{"0A", "1G", "2C", "3D", "4E", "5F"}, nullptr},
        {{"0A", "1B", "2C", "3D", "4E", "5FF"}, nullptr},
    };
    for (const Case& c : cases) {
        // Both the refused and the accepted cases compare the whole list of messages, so one left
        // from the case before would fail them.
        messages.texts.clear();
        CResetDlg dlg(std::nullopt, messages);
        dlg.show();
        for (int i = 0; i < 6; ++i)
            octet(&dlg, i)->setText(c.octets[i]);
        QTest::mouseClick(child<QPushButton>(&dlg, "ok"), Qt::LeftButton);
        const std::string name = c.octets.join('-').toStdString();
        if (!c.hex) {
            EXPECT_EQ(messages.texts, QStringList({"MAC address is false"})) << name;
            EXPECT_TRUE(dlg.isVisible()) << name;
            continue;
        }
        EXPECT_TRUE(messages.texts.isEmpty()) << name;
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << name;
        EXPECT_EQ(dlg.m_strMacHex, c.hex);
        // The window gives its result twice, as hex text and as a MAC value, and the two must name
        // the same device.
        EXPECT_EQ(dlg.m_mac, MacAddress::FromDigitPairs(QString(c.hex))) << name;
    }
}

// ---- Enter in the small windows ----

// Enter runs the button that has the focus: Cancel cancels, Ok goes through Ok's checks. In a
// field it means the default button, Ok. Return and the keypad's Enter alike.
TEST_F(BindingWindowsTest, EnterActivatesTheFocusedButtonAndOkFromAField) {
    // Gives Setup IP Address an address to open with. Without this row its Ok would refuse the
    // blank address and the cases that expect "accepted" would fail.
    tablerows::Append(model.setupList(), {"00-1A-2B-3C-4D-5E", "192.168.0.10", "", ""}, "1");
    using Make = std::function<std::unique_ptr<QDialog>()>;
    // The windows are made by functions, because each case and each key needs a new one: after a
    // run the window may be closed with its result set.
    const Make newDevice = [&] {
        return std::make_unique<CNewIpSetDlg>(model.adapters(), model.hostParams(), messages);
    };
    const Make setupIp = [&] {
        return std::make_unique<CIpSetDlg>(model.adapters(), model.hostParams(), model.setupList(),
                                           messages, tablerows::Mac("00-1A-2B-3C-4D-5E"));
    };
    const Make reset = [&] { return std::make_unique<CResetDlg>(std::nullopt, messages); };
    const Make about = [] { return std::make_unique<CAboutDlg>(); };
    // The address field is made of parts, and a part is what holds the focus, so the key has to be
    // sent to one of them.
    const auto ipPart = [](QDialog* d) -> QWidget* {
        return child<CIpAddressEdit>(d, "ipAddress")->part(0);
    };
    // Makes a finder for the control with that name. It keeps the pointer and not a copy of the
    // text, which is enough for the string literals passed to it.
    const auto named = [](const char* name) {
        return [name](QDialog* d) -> QWidget* { return child<QWidget>(d, name); };
    };
    struct Case {
        const char* what;
        Make make;
        std::function<QWidget*(QDialog*)> focus;
        // "accepted", "rejected", or the message Ok gives while the window stays open.
        QString outcome;
    };
    // Add New Device opens without a MAC, so wherever Enter means Ok the answer is the MAC
    // message. The reset window accepts empty fields, so the same key closes it with "accepted".
    const Case cases[] = {
        {"Add New Device, Cancel", newDevice, named("cancel"), "rejected"},
        {"Add New Device, Ok", newDevice, named("ok"), "MAC address is false"},
        {"Add New Device, MAC field", newDevice, named("macOctet0"), "MAC address is false"},
        {"Add New Device, address field", newDevice, ipPart, "MAC address is false"},
        {"Setup IP Address, Cancel", setupIp, named("cancel"), "rejected"},
        {"Setup IP Address, Ok", setupIp, named("ok"), "accepted"},
        {"Setup IP Address, address field", setupIp, ipPart, "accepted"},
        {"Setup IP Address, mask field", setupIp,
         [](QDialog* d) -> QWidget* { return child<CIpAddressEdit>(d, "subnetMask")->part(2); },
         "accepted"},
        {"Setup IP Address, gateway field", setupIp,
         [](QDialog* d) -> QWidget* { return child<CIpAddressEdit>(d, "gateway")->part(0); },
         "accepted"},
        {"Setup IP Address, interface", setupIp, named("interface"), "accepted"},
        {"reset, Cancel", reset, named("cancel"), "rejected"},
        {"reset, Ok", reset, named("ok"), "accepted"},
        {"reset, MAC field", reset, named("macOctet3"), "accepted"},
        {"About, OK", about, named("ok"), "accepted"},
    };
    for (const Case& c : cases) {
        // Key_Return is the key of the main block and Key_Enter the one of the keypad. Qt reports
        // them as two keys, so code that handles one does not handle the other by itself.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(c.what) + (key == Qt::Key_Return ? ", Return" : ", Enter"));
            messages.texts.clear();
            const std::unique_ptr<QDialog> dlg = c.make();
            showActive(*dlg);
            QWidget* target = c.focus(dlg.get());
            target->setFocus();
            // If the target could not take the focus, the key press below would prove nothing
            // about it, so the test stops here.
            ASSERT_EQ(QApplication::focusWidget(), target);
            QTest::keyClick(target, key);
            // Two outcomes are fixed words. Any other text is taken as the message that Ok shows
            // while the window stays open.
            if (c.outcome == "accepted" || c.outcome == "rejected") {
                EXPECT_FALSE(dlg->isVisible());
                EXPECT_EQ(dlg->result(),
                          c.outcome == "accepted" ? QDialog::Accepted : QDialog::Rejected);
                EXPECT_TRUE(messages.texts.isEmpty());
            } else {
                EXPECT_TRUE(dlg->isVisible());
                EXPECT_EQ(messages.texts, QStringList({c.outcome}));
            }
        }
    }
}

// ---- the MAC fields of both windows ----

// A MAC as it is written on a label or in a list, typed key by key from the first field, or
// pasted into it whole. Typing goes into an empty window and over one already filled in, whose
// fields are selected as the focus reaches them.
TEST_F(BindingWindowsTest, MacFieldsTakeAMacInItsCommonWrittenForms) {
    // What most of the written forms below must come to, one entry for each field.
    const QStringList mac = {"02", "54", "57", "00", "00", "01"};
    struct Case {
        const char* text;
        QStringList fields;
    };
    // A separator that follows a full octet is swallowed, as the focus has already moved. After a
    // single digit it does the moving: in 2-54 the dash ends the first octet. Typed digits stay as
    // they are, so the field shows 2 and not 02.
    const Case typed[] = {
        {"02-54-57-00-00-01", mac},
        {"02:54:57:00:00:01", mac},
        {"025457000001", mac},
        {"0254.5700.0001", mac},
        {"02 54 57 00 00 01", mac},
        {"0a-1b-2c-3d-4e-5f", {"0A", "1B", "2C", "3D", "4E", "5F"}},
        {"2-54-57-0-0-1", {"2", "54", "57", "0", "0", "1"}}, // the last one waits for more
    };
    // A paste is read as one MAC and then spread over the fields, so 2-54-57-0-0-1 arrives padded
    // to two digits, where typing the same text leaves single ones. Blanks and line ends around it
    // are dropped.
    const Case pasted[] = {
        {"02-54-57-00-00-01", mac},
        {"02:54:57:00:00:01", mac},
        {"025457000001", mac},
        {"0254.5700.0001", mac},
        {"02-54-57-0a-0b-0c", {"02", "54", "57", "0A", "0B", "0C"}},
        {"2-54-57-0-0-1", mac},
        {" 02-54-57-00-00-01\n", mac},
    };
    // Each window, with the control the last field moves on to.
    const std::function<std::unique_ptr<QDialog>()> windows[] = {
        [&] {
            return std::make_unique<CNewIpSetDlg>(model.adapters(), model.hostParams(), messages);
        },
        [&] { return std::make_unique<CResetDlg>(std::nullopt, messages); },
    };
    // Read as they stand in the window, before Ok gets to pad anything.
    const auto fields = [](QDialog* d) {
        QStringList texts;
        for (int i = 0; i < 6; ++i)
            texts << octet(d, i)->text();
        return texts;
    };
    // Add New Device goes on to the first part of its address, the reset window to Ok. findChild
    // is called directly because not finding an address field is expected for the reset window and
    // must not count as a failure.
    const auto after = [](QDialog* d) -> QWidget* {
        if (auto* ip = d->findChild<CIpAddressEdit*>("ipAddress"))
            return ip->part(0);
        return d->findChild<QPushButton*>("ok");
    };
    for (const auto& open : windows) {
        // The second round starts with FF in each field. A field whose old text was not replaced
        // would then show it, or lack room for what is typed.
        for (bool overOld : {false, true}) {
            for (const Case& c : typed) {
                const std::unique_ptr<QDialog> dlg = open();
                showActive(*dlg);
                if (overOld)
                    for (int i = 0; i < 6; ++i)
                        octet(dlg.get(), i)->setText("FF");
                octet(dlg.get(), 0)->setFocus();
                // Selects the first field by hand, since it may have had the focus already. The
                // other five are left for the window to select as the typing reaches them.
                octet(dlg.get(), 0)->selectAll();
                type(c.text);
                const std::string name = dlg->windowTitle().toStdString() + ", typed " + c.text +
                                         (overOld ? " over FF" : "");
                EXPECT_EQ(fields(dlg.get()), c.fields) << name;
                // A last octet with two digits moves the focus out of the MAC fields. With one
                // digit, as in 2-54-57-0-0-1, the focus stays in octet 5, since a second digit may
                // still follow.
                EXPECT_EQ(QApplication::focusWidget(),
                          c.fields.last().size() == 2 ? after(dlg.get()) : octet(dlg.get(), 5))
                    << name;
            }
        }
        for (const Case& c : pasted) {
            const std::unique_ptr<QDialog> dlg = open();
            showActive(*dlg);
            // The window is new and its fields are empty, so nothing has to be selected before the
            // paste.
            octet(dlg.get(), 0)->setFocus();
            QApplication::clipboard()->setText(c.text);
            QTest::keyClick(octet(dlg.get(), 0), Qt::Key_V, Qt::ControlModifier);
            const std::string name = dlg->windowTitle().toStdString() + ", pasted " + c.text;
            EXPECT_EQ(fields(dlg.get()), c.fields) << name;
            EXPECT_EQ(QApplication::focusWidget(), after(dlg.get())) << name;
        }
    }
}

// ---- the commands from the main window ----

// Fills in the next modal window when it opens.
void whenOpen(std::function<void(QDialog*)> fill) {
    // Must be called before the command, which does not return while its window is open. fill is
    // copied into the callback because that runs after this function has returned. fill also has
    // to see to it that the window closes. For a window that is no dialog, the ASSERT leaves the
    // callback and fill is not run.
    whenWindowOpens([fill](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        ASSERT_NE(dialog, nullptr) << "not a dialog";
        fill(dialog);
    });
}

// Puts the main window on the same model, messages and sender as the small windows, so what a
// command does can be read from the table and from the recorded packets.
class MainWindowCommandsTest : public BindingWindowsTest {
protected:
    void SetUp() override {
        // Runs first, so that the adapters are set and the rig is started before the main window
        // initialises itself. A fatal failure in SetUp keeps the test body from running.
        BindingWindowsTest::SetUp();
        ASSERT_TRUE(window.OnInitDialog());
        window.show();
    }
    // Built together with the fixture, so before SetUp has run. What depends on the adapters has
    // to wait for OnInitDialog.
    CTarnwickDlg window{model, messages, UdpEndpoints::Loopback()};
};

// A refusal or a doubt is settled while "Add New Device" is open: the message belongs to the
// window, names who holds the address, and the typing stays for the operator to mend.
TEST_F(MainWindowCommandsTest, AddNewDeviceRefusesInsideTheWindowAndKeepsTheTyping) {
    struct Case {
        const char* name;
        QStringList octets;
        QString ip;
        // Empty where no question is expected. A question about a doubt uses one answer: false for
        // No, true for Yes.
        std::deque<bool> answers; // to the questions the window asks
        QString message;          // the last message shown, empty for none
        bool closes;
    };
    const Case cases[] = {
        {"free", {"0A", "1B", "2C", "3D", "4E", "5F"}, "192.168.0.10", {}, "", true},
        {"IP taken",
         {"0A", "1B", "2C", "3D", "4E", "60"},
         "192.168.0.10",
         {},
         "Already exist same IP address\r\nPlease set other IP address.\r\n"
         "192.168.0.10 is bound to 0A-1B-2C-3D-4E-5F",
         false},
        {"MAC taken",
         {"0A", "1B", "2C", "3D", "4E", "5F"},
         "192.168.0.11",
         {},
         "Already exist same MAC address\r\nPlease select other MAC address.\r\n"
         "0A-1B-2C-3D-4E-5F is bound to 192.168.0.10",
         false},
        {"the exact pair, typed with a one-digit octet",
         {"A", "1B", "2C", "3D", "4E", "5F"},
         "192.168.0.10",
         {},
         "0A-1B-2C-3D-4E-5F is already bound to 192.168.0.10.",
         false},
        {"outside the interface's network, No",
         {"00", "00", "00", "00", "00", "01"},
         "10.91.0.20",
         {false},
         // The interface's gateway, filled in, is outside the binding's own network too.
         "10.91.0.20 is not in eth0's network 192.168.0.0/24.\r\n"
         "Gateway 192.168.0.1 is not in 10.91.0.20's network 10.91.0.0/24.\r\n"
         "Send anyway?",
         false},
        {"outside the interface's network, Yes",
         {"00", "00", "00", "00", "00", "01"},
         "10.91.0.20",
         {true},
         // The interface's gateway, filled in, is outside the binding's own network too.
         "10.91.0.20 is not in eth0's network 192.168.0.0/24.\r\n"
         "Gateway 192.168.0.1 is not in 10.91.0.20's network 10.91.0.0/24.\r\n"
         "Send anyway?",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table and the sent packets grow from case to case, so each case is measured by the
        // difference: one more of both if the window closes, none if it stays open.
        const int before = model.setupList().count();
        const std::size_t sentBefore = sender.sent.size();
        messages.texts.clear();
        messages.owners.clear();
        messages.answers = c.answers;
        bool stayedOpen = false;
        QString kept;
        QWidget* owner = nullptr;
        whenOpen([&](QDialog* d) {
            for (int i = 0; i < 6; ++i)
                octet(d, i)->setText(c.octets[i]);
            child<CIpAddressEdit>(d, "ipAddress")->setText(c.ip);
            QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
            // Has to be read inside the callback, since the window is closed by the time the
            // command returns.
            stayedOpen = d->isVisible();
            // value(0) gives null when no message was shown, where indexing an empty list would
            // not be allowed. The check below counts on that null for the case without a message.
            owner = messages.owners.value(0);
            if (stayedOpen) {
                // Collects the typing in the form the last check of the case expects: the six
                // octets without separators, a blank and the address.
                for (int i = 0; i < 6; ++i)
                    kept += octet(d, i)->text();
                kept += " " + child<CIpAddressEdit>(d, "ipAddress")->text();
                // A window that refused is still open and the command waits for it, so it has to
                // be closed here for the test to go on.
                d->reject();
            }
            EXPECT_EQ(owner == nullptr, c.message.isEmpty()) << "owned by the open window";
            EXPECT_TRUE(!owner || owner == d) << "owned by the open window";
        });
        window.OnAddNewDevice();
        // Without messages the index is -1, for which value() gives an empty string, and that
        // matches the empty message of the first case.
        EXPECT_EQ(messages.texts.value(messages.texts.size() - 1), c.message);
        EXPECT_EQ(stayedOpen, !c.closes);
        EXPECT_EQ(model.setupList().count(), before + (c.closes ? 1 : 0));
        EXPECT_EQ(sender.sent.size(), sentBefore + (c.closes ? 1 : 0));
        if (!c.closes) {
            // The octets must come back as typed: the case with A expects A and not 0A, so a
            // refusal must not rewrite the fields.
            EXPECT_EQ(kept, c.octets.join("") + " " + c.ip) << "the typing is kept";
        }
    }
    // Column 1 is the MAC and column 2 the address. Row 0 comes from the first case and row 1 from
    // the one answered Yes, the two that closed the window.
    EXPECT_EQ(model.setupList().text(0, 1), "0A-1B-2C-3D-4E-5F");
    EXPECT_EQ(model.setupList().text(1, 2), "10.91.0.20");

    // Cancel adds and sends nothing.
    const std::size_t sentBefore = sender.sent.size();
    whenOpen(
        [](QDialog* d) { QTest::mouseClick(child<QPushButton>(d, "cancel"), Qt::LeftButton); });
    window.OnAddNewDevice();
    EXPECT_EQ(model.setupList().count(), 2);
    EXPECT_EQ(sender.sent.size(), sentBefore);
}

// Add New Device's MAC is read once, in the window, and is that value from then on: typed
// with one-digit octets, it is the reply's chaddr, the row's MAC, the MAC the binding watch
// writes the row's Status for, and what the device's own request is looked up by.
TEST_F(MainWindowCommandsTest, TypedMacIsOneValueFromTheWindowToTheWireAndTheStatus) {
    whenOpen([](QDialog* d) {
        // The MAC is typed key by key, which needs an active window. Tests that only set texts and
        // click can do without this.
        d->activateWindow();
        // Rejects before it returns, because the command is waiting for this window to close. An
        // ASSERT would leave the callback with the window still open.
        if (!QTest::qWaitForWindowActive(d)) {
            ADD_FAILURE() << "the window did not become active";
            d->reject();
            return;
        }
        octet(d, 0)->setFocus();
        type("2-54-57-0-0-1");
        child<CIpAddressEdit>(d, "ipAddress")->setText("192.168.0.20");
        QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
    });
    window.OnAddNewDevice();
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('|').toStdString();
    const std::vector<std::uint8_t> device = {0x02, 0x54, 0x57, 0x00, 0x00, 0x01};
    // In a BOOTP packet chaddr takes the 16 bytes from 28 to 43, so the end of the range is 44.
    const auto chaddr = [](const RecordingSender::Sent& s) {
        return std::vector<std::uint8_t>(s.message.bytes.begin() + 28,
                                         s.message.bytes.begin() + 44);
    };
    std::vector<std::uint8_t> expected = device;
    // An Ethernet address fills 6 of the 16 bytes, and the other ten must be zero.
    expected.resize(16, 0);
    // Binding the device sends one packet at once, before listening has been started.
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(chaddr(sender.sent[0]), expected);
    ASSERT_EQ(model.setupList().count(), 1);
    EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColMac), "02-54-57-00-00-01");
    // The time of day is not known beforehand, so the form of the Status is checked and not its
    // value.
    EXPECT_TRUE(QRegularExpression("^replied \\d\\d:\\d\\d:\\d\\d$")
                    .match(model.setupList().text(0, CSetupListModel::ColStatus))
                    .hasMatch())
        << model.setupList().text(0, CSetupListModel::ColStatus).toStdString();
    EXPECT_EQ(model.bindingWatch().BoundCount(), 1);

    window.OnStartBootp();
    // A BOOTP request of 300 bytes, zero but for what is set here: byte 0 is 1 for a request, byte
    // 1 is 1 for Ethernet, byte 2 is the address length of 6, and the MAC starts at byte 28.
    std::vector<std::uint8_t> d(300, 0);
    d[0] = d[1] = 1;
    d[2] = 6;
    std::copy(device.begin(), device.end(), d.begin() + 28);
    // 2 is the interface index of eth0, so the request counts as heard there.
    model.TakeInDatagram(d.data(), d.size(), 2);
    // The first packet came from Ok in the window and the second answers this request. If the MAC
    // typed with single digits were another value than the six bytes received, there would be no
    // second packet.
    ASSERT_EQ(sender.sent.size(), 2u) << "the device's request finds its binding";
    EXPECT_EQ(chaddr(sender.sent[1]), expected);
    EXPECT_EQ(sender.sent[1].message.bytes[19], 20) << "yiaddr 192.168.0.20";
    ASSERT_EQ(model.requestHistory().count(), 1);
    EXPECT_EQ(model.requestHistory().text(0, CRequestHistoryModel::ColIp), "192.168.0.20");
}

TEST_F(MainWindowCommandsTest, DoubleClickedRequestIsBoundWithItsTransactionId) {
    window.OnStartBootp();
    std::vector<std::uint8_t> d(300, 0);
    d[0] = d[1] = 1;
    // The transaction id takes bytes 4 to 7. With 7 in byte 4 the table shows 7, so byte 4 is read
    // as the lowest one. Read the other way round the number would be 117440512.
    d[4] = 7;
    // Byte 33 is the sixth byte of chaddr (28 + 5), which makes the MAC 00-00-00-00-00-5E. The
    // address length in byte 2 stays 0 here and the request is still listed.
    d[33] = 0x5E;
    model.TakeInDatagram(d.data(), d.size(), 0);
    auto* history = window.findChild<QTableView*>("requestHistoryList");
    // The list takes new rows in once per frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->model()->rowCount() == 1; }));

    window.OnRequestDblClk(QModelIndex()); // below the last row: ignored
    EXPECT_EQ(model.setupList().count(), 0);

    whenOpen([](QDialog* dlg) {
        child<CIpAddressEdit>(dlg, "ipAddress")->setText("192.168.0.50");
        QTest::mouseClick(child<QPushButton>(dlg, "ok"), Qt::LeftButton);
    });
    window.OnRequestDblClk(history->model()->index(0, 2));
    ASSERT_EQ(model.setupList().count(), 1);
    EXPECT_EQ(model.setupList().text(0, 1), "00-00-00-00-00-5E");
    // The callback set the address alone. The mask is the one filled in from eth0.
    EXPECT_EQ(model.setupList().text(0, 3), "255.255.255.0");
    EXPECT_EQ(model.setupList().text(0, 5), "7");
    ASSERT_EQ(sender.sent.size(), 1u);
    // The reply carries the 7 in the same byte as the request, so the id makes the trip through
    // the table and back unchanged.
    EXPECT_EQ(sender.sent[0].message.bytes[4], 7);
}

// A bound device given another address is asked about: No leaves everything, Yes moves its
// one row and sends the assigned reply.
TEST_F(MainWindowCommandsTest, DoubleClickedBoundDeviceIsMovedOnlyAfterYes) {
    window.OnStartBootp();
    // The device is bound before its request comes in, with another transaction id than the
    // request's 7, so the row shows later which of the two it holds.
    tablerows::Append(model.setupList(),
                      {"02-54-57-00-00-01", "10.90.0.20", "255.255.255.0", "10.90.0.1"},
                      "4046586826");
    std::vector<std::uint8_t> d(300, 0);
    d[0] = d[1] = 1;
    d[4] = 7;
    const std::uint8_t mac[] = {0x02, 0x54, 0x57, 0x00, 0x00, 0x01};
    std::copy(std::begin(mac), std::end(mac), d.begin() + 28);
    model.TakeInDatagram(d.data(), d.size(), 3); // heard on eth1
    ASSERT_EQ(sender.sent.size(), 1u) << "the bound reply to the request";
    // Drops the reply to the request itself, so the counts below cover just what is sent from the
    // window.
    sender.sent.clear();
    auto* history = window.findChild<QTableView*>("requestHistoryList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->model()->rowCount() == 1; }));
    // The question is asked while the window is open; No leaves it open to change the address.
    bool stayedOpen = false;
    QString interface;
    // Double-clicks the request, types ip and presses Ok. It notes whether the window stayed open
    // and then closes it, so the command can return.
    const auto assign = [&](const QString& ip) {
        whenOpen([&, ip](QDialog* dlg) {
            interface = child<QComboBox>(dlg, "interface")->currentText();
            child<CIpAddressEdit>(dlg, "ipAddress")->setText(ip);
            QTest::mouseClick(child<QPushButton>(dlg, "ok"), Qt::LeftButton);
            stayedOpen = dlg->isVisible();
            if (stayedOpen)
                dlg->reject();
        });
        window.OnRequestDblClk(history->model()->index(0, 2));
    };
    const QString question = "02-54-57-00-00-01 is bound to 10.90.0.20. Bind it to 10.90.0.21 "
                             "instead?";

    messages.answers = {false};
    assign("10.90.0.21");
    // The request came in with interface index 3. eth0 is the first adapter, so showing eth1 means
    // the window went by the request.
    EXPECT_TRUE(interface.startsWith("eth1")) << "opens with the request's interface";
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(messages.questions, QStringList({question}));
    EXPECT_EQ(messages.captions.value(0), "Tarnwick");
    ASSERT_EQ(model.setupList().count(), 1);
    EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColIp), "10.90.0.20");
    // No must leave the row as it was and send nothing, not even a reply with the old address.
    EXPECT_TRUE(sender.sent.empty());

    messages.answers = {true};
    assign("10.90.0.21");
    EXPECT_FALSE(stayedOpen);
    // The list of questions is not cleared between the two calls, so the question asked for No is
    // still in front of the one asked for Yes.
    EXPECT_EQ(messages.questions, QStringList({question, question}));
    // Still one row: the binding was moved and not added a second time.
    ASSERT_EQ(model.setupList().count(), 1);
    EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColIp), "10.90.0.21");
    // The row takes over the id of the request, 7, in place of the 4046586826 it had.
    EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColTransactionId), "7");
    ASSERT_EQ(sender.sent.size(), 1u);
    // Bytes 16 to 19 hold the address given to the device, so 21 is the end of 10.90.0.21.
    EXPECT_EQ(sender.sent[0].message.bytes[19], 21);
    EXPECT_EQ(messages.texts.size(), 2) << "no warning";

    // Another device's address is refused inside the window, naming that device.
    tablerows::Append(model.setupList(), {"00-00-00-00-00-09", "10.0.0.50", "255.0.0.0", ""}, "1");
    assign("10.0.0.50");
    EXPECT_TRUE(stayedOpen);
    // Index 2 is the first message after the two questions, so the address is refused before
    // anything else is asked about it.
    EXPECT_EQ(messages.texts.value(2), "Already exist same IP address\r\nPlease set other IP "
                                       "address.\r\n10.0.0.50 is bound to 00-00-00-00-00-09");
    EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColIp), "10.90.0.21");
    EXPECT_EQ(sender.sent.size(), 1u);
}

TEST_F(MainWindowCommandsTest, ResetButtonOpensWithTheSelectedRowAndRemovesItsRows) {
    tablerows::Append(model.setupList(), {"0A-1B-2C-3D-4E-5F", "192.168.0.10", "", ""}, "1");
    tablerows::Append(model.setupList(), {"00-00-00-00-00-01", "192.168.0.11", "", ""}, "1");
    // The selected row decides which MAC the reset window opens with, so this has to come before
    // the command.
    model.setupList().SelectRow(0);
    QString shown;
    whenOpen([&](QDialog* dlg) {
        // Read before the click, since Ok closes the window.
        for (int i = 0; i < 6; ++i)
            shown += octet(dlg, i)->text();
        QTest::mouseClick(child<QPushButton>(dlg, "ok"), Qt::LeftButton);
    });
    window.OnResetDevice();
    EXPECT_EQ(shown, "0A1B2C3D4E5F");
    EXPECT_EQ(model.setupList().count(), 2) << "the row stays until the device asks again";
    // The reset device asks again at once.
    std::vector<std::uint8_t> request(300, 0);
    request[0] = request[1] = 1;
    request[2] = 6;
    const std::uint8_t mac[] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    std::copy(std::begin(mac), std::end(mac), request.begin() + 28);
    model.TakeInDatagram(request.data(), request.size(), 2);
    // The request removes the row of the reset device and leaves the other one alone.
    ASSERT_EQ(model.setupList().count(), 1);
    // Column 0 is the row number. The row appended second now reads 1.
    EXPECT_EQ(model.setupList().text(0, 0), "1");
    EXPECT_EQ(model.setupList().text(0, 1), "00-00-00-00-00-01");
    // No interface has been chosen yet: the reset leaves through both adapters.
    ASSERT_EQ(sender.sent.size(), 2u);
    // The BOOTP header takes 236 bytes and the cookie 4. After a tag and a length byte, the data
    // of the first option begins at 242.
    EXPECT_EQ(sender.sent[0].message.bytes[242], 9);
    // One packet for each adapter, in the order in which the adapters are listed. With two packets
    // in all, the request that followed the reset got no reply from the old binding.
    EXPECT_EQ(sender.sent[0].interfaceIndex, 2);
    EXPECT_EQ(sender.sent[1].interfaceIndex, 3);

    // Closes the window without pressing Ok. The counts below are the same as before the command,
    // so neither the remaining row nor the network is touched.
    whenOpen([](QDialog* dlg) { dlg->reject(); });
    window.OnResetDevice();
    EXPECT_EQ(model.setupList().count(), 1);
    EXPECT_EQ(sender.sent.size(), 2u) << "Cancel sends nothing";
}

} // namespace
