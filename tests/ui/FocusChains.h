#pragma once

// Every window's keyboard focus chain, as a table: how to open the window, and the controls
// Tab visits from the one that has the focus when it opens. The offscreen widget tests and
// the tests on a real X server walk the same table, each with its own way of pressing Tab.

#include "support/FakeHostNetwork.h"
#include "support/RecordingMessageSink.h"
#include "support/TableRows.h"
#include "support/WidgetTestHelpers.h"
#include "ui/CAboutDlg.h"
#include "ui/CEipSetupDlg.h"
#include "ui/CFindDevicesDlg.h"
#include "ui/CIpAddressEdit.h"
#include "ui/CIpSetDlg.h"
#include "ui/CModbusSetupDlg.h"
#include "ui/CNewIpSetDlg.h"
#include "ui/CResetDlg.h"
#include "ui/CSettingsDlg.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace focuschain {

// What the windows are opened with: two adapters, a heard request and a bound device, so
// both lists have rows (a list that keeps Tab for its cells shows only with rows in it).
struct Env {
    Env() {
        host.adapters = {
            FakeHostNetwork::adapter("eth0", 2, "192.168.0.2", "255.255.255.0", "192.168.0.1"),
            FakeHostNetwork::adapter("eth1", 3, "10.0.0.2", "255.0.0.0", "10.0.0.1")};
        model.ListAdapterNames();
        model.requestHistory().AppendRequestRow({CRequestHistoryModel::ImageOtherMaker, "12:00:00",
                                                 tablerows::Mac("00-1A-2B-3C-4D-5E"), std::nullopt,
                                                 1});
        tablerows::Append(model.setupList(),
                          {"00-1A-2B-3C-4D-5F", "192.168.0.10", "255.255.255.0", "192.168.0.1"},
                          "1");
    }
    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingMessageSink messages;
};

struct Case {
    const char* window;
    std::function<std::unique_ptr<QWidget>(Env&)> open;
    QStringList chain; // from the control focused on opening, in Tab order
};

// A part of an address field is named after its field: "ipAddress/part0".
inline QString focusName(const QWidget* w) {
    if (!w)
        return QStringLiteral("<nothing>");
    if (qobject_cast<const CIpAddressEdit*>(w->parentWidget()))
        return w->parentWidget()->objectName() + QLatin1Char('/') + w->objectName();
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

inline std::vector<Case> cases() {
    return {
        {"Orvantic Bootp Server",
         [](Env& env) -> std::unique_ptr<QWidget> {
             auto w =
                 std::make_unique<CTarnwickDlg>(env.model, env.messages, UdpEndpoints::Loopback());
             EXPECT_TRUE(w->OnInitDialog());
             // Start and Stop are never enabled together; here both are, so the walk
             // passes each of them.
             w->findChild<QPushButton*>(QStringLiteral("stopBootp"))->setEnabled(true);
             return w;
         },
         // As on the screen: each box from the row above its list, through the list, to the
         // row under it (the button for new requests shows only while some wait).
         {"requestHistoryList", "clearRequestHistory", "startBootp", "stopBootp",
          "exportRequestHistory", "interface", "setupList", "clearSetupList", "addNewDevice",
          "resetWithNetworkDefault", "importSetupList", "exportSetupList", "findDevices",
          "requestFilter", "deviceOnly", "settings", "about"}},
        {"Add New Device",
         [](Env& env) -> std::unique_ptr<QWidget> {
             return std::make_unique<CNewIpSetDlg>(env.model.adapters(), env.model.hostParams(),
                                                   env.messages);
         },
         {"macOctet0", "macOctet1", "macOctet2", "macOctet3", "macOctet4", "macOctet5",
          "ipAddress/part0", "subnetMask/part0", "gateway/part0", "interface", "ok", "cancel"}},
        {"Setup IP Address",
         [](Env& env) -> std::unique_ptr<QWidget> {
             return std::make_unique<CIpSetDlg>(env.model.adapters(), env.model.hostParams(),
                                                env.model.setupList(), env.messages,
                                                tablerows::Mac("00-1A-2B-3C-4D-5E"));
         },
         // A device heard for the first time: the focus starts in its empty address.
         {"ipAddress/part0", "subnetMask/part0", "gateway/part0", "interface", "ok", "cancel"}},
        {"Reset Device with Network Default",
         [](Env& env) -> std::unique_ptr<QWidget> {
             return std::make_unique<CResetDlg>(std::nullopt, env.messages);
         },
         {"macOctet0", "macOctet1", "macOctet2", "macOctet3", "macOctet4", "macOctet5", "ok",
          "cancel"}},
        {"About Tarnwick",
         [](Env&) -> std::unique_ptr<QWidget> { return std::make_unique<CAboutDlg>(); },
         {"ok"}},
        {"Settings",
         [](Env&) -> std::unique_ptr<QWidget> {
             return std::make_unique<CSettingsDlg>(DeviceSettings());
         },
         {"modbusAnswerWait", "eipAnswerBound", "dhcp", "leaseTime", "echoTransactionId",
          "discoveryListen", "trustedRelays", "startServingAtLaunch", "ok", "cancel"}},
        {"EtherNet/IP",
         [](Env& env) -> std::unique_ptr<QWidget> {
             return std::make_unique<CEipSetupDlg>(env.messages, widgettest::freePort());
         },
         {"close", "rebootDevice", "enableBootp", "enableRunIdleInput", "enableRunIdleOutput"}},
        {"Modbus TCP/IP",
         [](Env& env) -> std::unique_ptr<QWidget> {
             return std::make_unique<CModbusSetupDlg>(env.messages, widgettest::freePort());
         },
         {"close", "rebootDevice", "enableBootp", "enableArp"}},
        {"Find Devices",
         [](Env&) -> std::unique_ptr<QWidget> {
             // Given no broadcast targets, so nothing can leave; opened, it does not search.
             CDeviceDiscovery::Options options;
             options.m_bTargetsGiven = true;
             options.m_targets = {{"lo", QHostAddress::LocalHost, QHostAddress::LocalHost}};
             return std::make_unique<CFindDevicesDlg>(CFindDevicesDlg::Actions(), options, 100);
         },
         // Device Information and Add to table wait for a selected device.
         {"interface", "search", "range", "findRange", "deviceList", "close"}},
    };
}

// The focus on opening, after each of chain.size() Tabs (all the way round, back to the
// first), and after one Shift+Tab from there (the last). press(true) presses Tab and
// press(false) Shift+Tab; each returns once the key has been handled.
inline QStringList walk(int tabs, const std::function<void(bool)>& press) {
    QStringList visited{focusName(QApplication::focusWidget())};
    for (int i = 0; i < tabs; ++i) {
        press(true);
        visited << focusName(QApplication::focusWidget());
    }
    press(false);
    visited << focusName(QApplication::focusWidget());
    return visited;
}

inline QStringList expectedWalk(const QStringList& chain) {
    return QStringList(chain) << chain.first() << chain.last();
}

} // namespace focuschain
