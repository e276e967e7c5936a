#include "core/BindingCheck.h"
#include "core/CTarnwickModel.h"
#include "support/BindingRuleCases.h"
#include "support/FakeHostNetwork.h"
#include "support/QtPrinters.h"
#include "support/RecordingMessageSink.h"
#include "support/RecordingSender.h"
#include "support/SetupCommandsRig.h"
#include "support/TableRows.h"
#include "support/WindowWatcher.h"
#include "ui/CIpAddressEdit.h"
#include "ui/CIpSetDlg.h"
#include "ui/CNewIpSetDlg.h"
#include "ui/CSetupListCommands.h"
#include "ui/CStatusLine.h"
#include "ui/FocusChains.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

template <class T> T* child(QWidget* w, const QString& name) {
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name.toStdString();
    return c;
}

CIpAddressEdit* address(QWidget* w, const char* name) {
    return child<CIpAddressEdit>(w, QString::fromLatin1(name));
}

void fillMac(QWidget* d, const QString& mac) {
    const QStringList octets = mac.split('-');
    for (int i = 0; i < 6; ++i)
        child<QLineEdit>(d, QStringLiteral("macOctet%1").arg(i))->setText(octets[i]);
}

QString focused() {
    return focuschain::focusName(QApplication::focusWidget());
}

// Runs act on the binding window the command opens, and returns once the command is done.
void onWindow(const std::function<void()>& command, const std::function<void(QDialog*)>& act) {
    whenWindowOpens([act](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        act(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    command();
}

class BindingRuleWindowsTest : public ::testing::Test, protected SetupCommandsRig {
protected:
    void SetUp() override { Start(); }
    // adapters: the host's; set before the fixture's model lists them.
    explicit BindingRuleWindowsTest(
        std::vector<AdapterInfo> adapters = {
            FakeHostNetwork::adapter("eth0", 2, "192.168.0.2", "255.255.255.0", "192.168.0.1"),
            FakeHostNetwork::adapter("eth1", 3, "10.0.0.2", "255.0.0.0", "10.0.0.1")}) {
        host.adapters = std::move(adapters);
    }
    void heard(const char* mac) {
        model.requestHistory().AppendRequestRow({CRequestHistoryModel::ImageOtherMaker, "12:00:00",
                                                 tablerows::Mac(mac), std::nullopt, 0x01020304u,
                                                 2});
    }
};

// An adapter with no IPv4 address: the interface has nothing to say, and what the windows
// ask is the binding rule's alone.
class BindingRuleOnNoNetworkTest : public BindingRuleWindowsTest {
protected:
    BindingRuleOnNoNetworkTest() : BindingRuleWindowsTest({FakeHostNetwork::adapter("eth0", 2)}) {}
};

// The binding rule's table typed into Add New Device (answered No) and into Setup IP Address
// for a heard request (answered Yes): each window asks about exactly the rule's findings,
// and a binding made carries the mask and gateway the window showed, in the table and on the
// wire.
TEST_F(BindingRuleOnNoNetworkTest, BothBindingWindowsAskAboutWhatTheRuleFinds) {
    heard("02-54-57-00-20-01");
    for (const bindingrule::Case& c : bindingrule::cases()) {
        SCOPED_TRACE(c.name);
        const QString question = bindingcheck::SendAnywayQuestion(c.findings);

        model.setupList().ClearSetupRows();
        messages.questions.clear();
        messages.answers = {false};
        bool stayedOpen = false;
        onWindow([&] { commands.AddNewDevice(QString(), QString()); },
                 [&](QDialog* d) {
                     fillMac(d, "02-54-57-00-10-01");
                     address(d, "ipAddress")->setText(c.ip);
                     address(d, "subnetMask")->setText(c.mask);
                     address(d, "gateway")->setText(c.gateway);
                     QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
                     stayedOpen = d->isVisible();
                 });
        EXPECT_EQ(messages.questions, question.isEmpty() ? QStringList() : QStringList{question});
        EXPECT_EQ(stayedOpen, !c.findings.isEmpty()) << "No keeps the window open";
        EXPECT_EQ(model.setupList().count(), c.findings.isEmpty() ? 1 : 0);

        model.setupList().ClearSetupRows();
        messages.questions.clear();
        messages.answers = {true};
        const std::size_t sent = sender.sent.size();
        onWindow([&] { commands.AssignFromRequest(0); },
                 [&](QDialog* d) {
                     address(d, "ipAddress")->setText(c.ip);
                     address(d, "subnetMask")->setText(c.mask);
                     address(d, "gateway")->setText(c.gateway);
                     QTest::mouseClick(child<QPushButton>(d, "ok"), Qt::LeftButton);
                 });
        EXPECT_EQ(messages.questions, question.isEmpty() ? QStringList() : QStringList{question});
        ASSERT_EQ(model.setupList().count(), 1);
        EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColIp), c.ip);
        EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColMask), c.mask);
        EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColGateway), c.gateway);
        EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColTransactionId), "16909060");
        ASSERT_EQ(sender.sent.size(), sent + 1);
        const auto& bytes = sender.sent.back().message.bytes;
        // Options 1 (subnet mask) and 3 (router) follow the magic cookie.
        EXPECT_EQ(QStringLiteral("%1.%2.%3.%4")
                      .arg(bytes[242])
                      .arg(bytes[243])
                      .arg(bytes[244])
                      .arg(bytes[245]),
                  c.mask);
        EXPECT_EQ(QStringLiteral("%1.%2.%3.%4")
                      .arg(bytes[248])
                      .arg(bytes[249])
                      .arg(bytes[250])
                      .arg(bytes[251]),
                  c.gateway);
    }
}

// Setup IP Address: a device heard for the first time opens with the focus in the address
// and the chosen adapter's mask and gateway, which a choice of adapter fills in afresh; a
// bound device opens with its row's binding and the focus on Ok, so Enter sends it again.
TEST_F(BindingRuleWindowsTest, SetupIpMaskAndGatewayComeFromTheAdapterOrTheRow) {
    tablerows::Append(model.setupList(),
                      {"02-54-57-00-00-02", "192.168.0.30", "255.255.0.0", "192.168.0.254"}, "1");
    {
        CIpSetDlg dlg(model.adapters(), model.hostParams(), model.setupList(), messages,
                      tablerows::Mac("02-54-57-00-00-01"));
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        EXPECT_EQ(focused(), "ipAddress/part0");
        EXPECT_TRUE(address(&dlg, "subnetMask")->isEnabled());
        EXPECT_TRUE(address(&dlg, "gateway")->isEnabled());
        EXPECT_EQ(address(&dlg, "subnetMask")->text(), "255.255.255.0");
        EXPECT_EQ(address(&dlg, "gateway")->text(), "192.168.0.1");
        auto* interface = child<QComboBox>(&dlg, "interface");
        interface->setCurrentIndex(1);
        emit interface->activated(1);
        EXPECT_EQ(address(&dlg, "subnetMask")->text(), "255.0.0.0");
        EXPECT_EQ(address(&dlg, "gateway")->text(), "10.0.0.1");
        // Enter in the mask field presses Ok, with what the fields hold.
        address(&dlg, "ipAddress")->setText("10.0.0.20");
        address(&dlg, "subnetMask")->setText("255.255.0.0");
        QTest::keyClick(address(&dlg, "subnetMask")->part(3), Qt::Key_Return);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.m_strIp, "10.0.0.20");
        EXPECT_EQ(dlg.m_mask.toText(), "255.255.0.0");
        EXPECT_EQ(dlg.m_gateway.toText(), "10.0.0.1");
    }
    {
        CIpSetDlg dlg(model.adapters(), model.hostParams(), model.setupList(), messages,
                      tablerows::Mac("02-54-57-00-00-02"));
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        EXPECT_EQ(focused(), "ok");
        EXPECT_EQ(address(&dlg, "subnetMask")->text(), "255.255.0.0");
        EXPECT_EQ(address(&dlg, "gateway")->text(), "192.168.0.254");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.m_strIp, "192.168.0.30");
        EXPECT_EQ(dlg.m_mask.toText(), "255.255.0.0");
    }
    // Blank fields (no adapter chosen yet leaves them so) stay blank in the row.
    {
        CIpSetDlg dlg(model.adapters(), model.hostParams(), model.setupList(), messages,
                      tablerows::Mac("02-54-57-00-00-03"));
        address(&dlg, "ipAddress")->setText("192.168.0.40");
        address(&dlg, "subnetMask")->clear();
        address(&dlg, "gateway")->clear();
        dlg.accept();
        EXPECT_TRUE(dlg.m_mask.isBlank());
        EXPECT_TRUE(dlg.m_gateway.isBlank());
    }
}

// Add to table of Find Devices opens Add New Device with the device's MAC and address, on
// the adapter it was found through, and the focus in the first empty field.
TEST_F(BindingRuleWindowsTest, AddNewDeviceOpensOnTheFoundDevicesAdapter) {
    struct Case {
        const char* name;
        const char* mac;
        const char* ip;
        const char* interfaceName;
        int adapter;       // the interface chooser's position
        const char* focus; // on opening
        const char* mask;  // shown
    };
    const Case cases[] = {
        {"found through eth1", "02-54-57-00-00-01", "10.0.0.20", "eth1", 1, "ok", "255.0.0.0"},
        {"found by unicast: the adapter chosen last", "02-54-57-00-00-01", "10.0.0.20", "", 1, "ok",
         "255.0.0.0"},
        {"found through eth0", "02-54-57-00-00-01", "192.168.0.20", "eth0", 0, "ok",
         "255.255.255.0"},
        {"an interface this host does not have", "02-54-57-00-00-01", "192.168.0.20", "wlan9", 0,
         "ok", "255.255.255.0"},
        {"no address known", "02-54-57-00-00-01", "", "eth1", 1, "ipAddress/part0", "255.0.0.0"},
        {"nothing known", "", "", "", 1, "macOctet0", "255.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int adapter = -1;
        QString focus, mask;
        onWindow([&] { commands.AddNewDevice(c.mac, c.ip, c.interfaceName); },
                 [&](QDialog* d) {
                     adapter = child<QComboBox>(d, "interface")->currentIndex();
                     focus = focused();
                     mask = address(d, "subnetMask")->text();
                 });
        EXPECT_EQ(adapter, c.adapter);
        EXPECT_EQ(focus, c.focus);
        EXPECT_EQ(mask, c.mask);
    }
    EXPECT_EQ(model.setupList().count(), 0);
}

// The keyboard through Add New Device: a Tab right after the move from the last MAC field
// into an empty address is the operator's own move there, and does not skip the address;
// into an address already filled in, it goes on. Shift+Tab leaves an address field from
// any part for the field before it.
TEST_F(BindingRuleWindowsTest, AddNewDeviceTabAfterTheMoveAndShiftTabFromAnyPart) {
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    };
    const auto type = [](const char* text) {
        for (const char* k = text; *k; ++k)
            QTest::keyClick(QApplication::focusWidget(), *k);
    };
    {
        CNewIpSetDlg dlg(model.adapters(), model.hostParams(), messages);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        type("025457000001");
        EXPECT_EQ(focused(), "ipAddress/part0");
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), "ipAddress/part0") << "the Tab after the move stays";
        type("10.0.0.20");
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), "subnetMask/part0");
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), "gateway/part0");
        key(Qt::Key_Return);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.m_strMac, "02-54-57-00-00-01");
        EXPECT_EQ(dlg.m_strIp, "10.0.0.20");
        EXPECT_EQ(dlg.m_strMask, "255.255.255.0");
    }
    {
        CNewIpSetDlg dlg(model.adapters(), model.hostParams(), messages);
        dlg.Prefill(QString(), "10.0.0.20");
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        EXPECT_EQ(focused(), "macOctet0");
        type("025457000001");
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), "subnetMask/part0") << "an address filled in is passed";
    }
    struct ShiftTab {
        const char* field;
        int part;
        const char* lands;
    };
    const ShiftTab shiftTabs[] = {
        {"ipAddress", 0, "macOctet5"},        {"ipAddress", 3, "macOctet5"},
        {"subnetMask", 2, "ipAddress/part0"}, {"gateway", 1, "subnetMask/part0"},
        {"gateway", 3, "subnetMask/part0"},
    };
    CNewIpSetDlg dlg(model.adapters(), model.hostParams(), messages);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    for (const ShiftTab& s : shiftTabs) {
        SCOPED_TRACE(QStringLiteral("%1/part%2").arg(s.field).arg(s.part).toStdString());
        address(&dlg, s.field)->part(s.part)->setFocus();
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), s.lands);
        address(&dlg, s.field)->part(s.part)->setFocus();
        key(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), s.lands) << "Shift with Tab, as some keyboards send it";
    }
}

} // namespace
