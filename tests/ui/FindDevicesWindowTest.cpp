#include "sim/SimThread.h"
#include "support/FakeHostNetwork.h"
#include "support/NeighbourTable.h"
#include "support/NetNamespace.h"
#include "support/RecordingMessageSink.h"
#include "support/RecordingSender.h"
#include "support/WidgetTestHelpers.h"
#include "support/WindowWatcher.h"
#include "ui/CFindDevicesDlg.h"
#include "ui/CIpAddressEdit.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// The Find Devices window against the simulator on loopback: a "broadcast" aimed at
// 127.0.0.1 and a unicast probe of it, the MAC from a neighbour table of the test's own.
namespace {

using namespace widgettest;

constexpr char kSimMac[] = "02-54-57-00-00-01";

bool eventually(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return condition();
}

CDeviceDiscovery::Options loopbackOptions(const SimThread& sim, const QString& neighbours) {
    CDeviceDiscovery::Options o;
    o.m_bTargetsGiven = true;
    o.m_targets = {{"lo", QHostAddress::LocalHost, QHostAddress::LocalHost}};
    o.m_nEipPort = sim.discoveryPort();
    o.m_nModbusPort = sim.modbusPort();
    o.m_strNeighbourTable = neighbours;
    return o;
}

QPushButton* pushButton(QWidget* w, const char* name) {
    auto* b = w->findChild<QPushButton*>(QLatin1String(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

// Runs act on the next modal window other than the one open now: the Find Devices window
// stays modal while the windows it opens come up over it.
void whenWindowOpensOver(QWidget* under, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    QElapsedTimer* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, under, act] {
        QWidget* w = QApplication::activeModalWidget();
        const bool opened = w && w != under;
        if (!opened && clock->elapsed() < 10000)
            return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (opened)
            act(w);
        else
            ADD_FAILURE() << "no window opened over " << under->objectName().toStdString();
    });
    timer->start(2);
}

// A probe of the address typed in lists the device with what it said about itself; Add to
// table needs the MAC, which only the neighbour table knows.
TEST(FindDevicesWindow, ARangeProbeListsTheSimulatedDevice) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    NeighbourTable table(kSimAtLoopback);
    ASSERT_TRUE(table.ok);
    for (const bool macKnown : {true, false}) {
        SCOPED_TRACE(macKnown ? "MAC known" : "MAC not known");
        std::vector<QString> informationFor;
        std::vector<QStringList> added;
        CFindDevicesDlg::Actions actions;
        actions.deviceInformation = [&](const QString& ip) { informationFor.push_back(ip); };
        actions.addToTable = [&](const QString& mac, const QString& ip, const QString& name) {
            added.push_back({mac, ip, name});
        };
        CFindDevicesDlg finder(
            actions, loopbackOptions(sim, macKnown ? table.file.fileName() : QString()), 300);
        finder.show();
        finder.findChild<QLineEdit*>("range")->setText(" 127.0.0.1 ");
        pushButton(&finder, "findRange")->click();
        EXPECT_TRUE(finder.IsSearching());
        EXPECT_FALSE(pushButton(&finder, "findRange")->isEnabled()) << "one search at a time";
        ASSERT_TRUE(eventually([&] { return !finder.IsSearching(); }));
        EXPECT_EQ(finder.StatusText(), "1 device found");
        ASSERT_EQ(finder.rowCount(), 1);
        const QStringList row = [&] {
            QStringList r;
            for (int c = 0; c < CFindDevicesDlg::ColumnCount; ++c)
                r << finder.text(0, CFindDevicesDlg::Column(c));
            return r;
        }();
        EXPECT_EQ(row, QStringList({"127.0.0.1", "Virtual I/O Adapter", "65520", "12", "257",
                                    "1.005", "0x57000001", row[CFindDevicesDlg::ColStatus], "3",
                                    macKnown ? kSimMac : "", "EtherNet/IP, Modbus TCP", ""}));
        EXPECT_TRUE(row[CFindDevicesDlg::ColStatus].startsWith("0x"));

        // Nothing selected: neither command is open.
        EXPECT_FALSE(pushButton(&finder, "deviceInformation")->isEnabled());
        EXPECT_FALSE(pushButton(&finder, "addToTable")->isEnabled());
        finder.findChild<QTableWidget*>("deviceList")->selectRow(0);
        EXPECT_TRUE(pushButton(&finder, "deviceInformation")->isEnabled());
        EXPECT_EQ(pushButton(&finder, "addToTable")->isEnabled(), macKnown);
        pushButton(&finder, "deviceInformation")->click();
        pushButton(&finder, "addToTable")->click();
        EXPECT_EQ(informationFor, std::vector<QString>{"127.0.0.1"});
        std::vector<QStringList> expectedAdded;
        if (macKnown)
            expectedAdded.push_back({kSimMac, "127.0.0.1", ""}); // found by unicast alone
        EXPECT_EQ(added, expectedAdded);

        // Escape closes the window.
        QTest::keyClick(&finder, Qt::Key_Escape);
        EXPECT_FALSE(finder.isVisible());
    }
}

// A device whose address lies in none of the networks the window knows of (here one given
// interface, 10.90.0.0/24) says so in its row.
TEST(FindDevicesWindow, ADeviceOutsideTheHostsNetworksIsNoted) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    CDeviceDiscovery::Options base = loopbackOptions(sim, QString());
    base.m_targets = {{"tw0", QHostAddress("10.90.0.1"), QHostAddress("10.90.0.255"),
                       QHostAddress("255.255.255.0")}};
    CFindDevicesDlg finder({}, base, 300);
    finder.findChild<QLineEdit*>("range")->setText("127.0.0.1");
    finder.OnFindRange();
    ASSERT_TRUE(eventually([&] { return !finder.IsSearching(); }));
    ASSERT_EQ(finder.rowCount(), 1);
    EXPECT_EQ(finder.text(0, CFindDevicesDlg::ColIp), "127.0.0.1");
    EXPECT_EQ(finder.text(0, CFindDevicesDlg::ColNote), "off link: not in this host's networks");
}

// A range that is not one, or too wide, says why and sends nothing.
TEST(FindDevicesWindow, ARangeItCannotProbeSaysWhy) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started());
    const struct {
        const char* typed;
        const char* status;
    } cases[] = {
        {"10.90.0.0/23", "Cannot probe \"10.90.0.0/23\": more than 256 addresses"},
        {"10.90.0.x", "Cannot probe \"10.90.0.x\": not an address: 10.90.0.x"},
        {"10.90.0.40-10.90.0.10", "Cannot probe \"10.90.0.40-10.90.0.10\": the range ends "
                                  "before it begins"},
    };
    for (const auto& c : cases) {
        CFindDevicesDlg finder({}, loopbackOptions(sim, QString()), 300);
        finder.findChild<QLineEdit*>("range")->setText(c.typed);
        QTest::keyClick(finder.findChild<QLineEdit*>("range"), Qt::Key_Return);
        EXPECT_EQ(finder.StatusText(), c.status);
        EXPECT_FALSE(finder.IsSearching()) << c.typed;
        EXPECT_EQ(finder.rowCount(), 0);
    }
}

// From the main window: the button opens the window, which searches at once while the server
// keeps taking requests; Add to table opens Add New Device with the MAC and the address in
// it, and Device Information opens the device's own window.
TEST(FindDevicesWindow, OpenedFromTheMainWindowItFindsAddsAndShows) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started());
    NeighbourTable table(kSimAtLoopback);
    ASSERT_TRUE(table.ok);
    FakeHostNetwork host;
    // The device is found through lo, the second adapter: Add New Device opens on it.
    host.adapters = {
        FakeHostNetwork::adapter("eth0", 2, "192.168.0.2", "255.255.255.0", "192.168.0.1"),
        FakeHostNetwork::adapter("lo", 1, "127.0.0.2", "255.0.0.0", "127.0.0.254")};
    CTarnwickModel model{&host};
    RecordingMessageSink messages;
    messages.defaultAnswer = true;
    RecordingSender sent;
    model.SetSender(&sent);
    CTarnwickDlg main{model, messages, UdpEndpoints::Loopback()};
    DevicePorts ports;
    ports.m_nEip = sim.eipPort();
    ports.m_nModbus = sim.modbusPort();
    main.SetDevicePorts(ports);
    main.SetDiscoveryOptions(loopbackOptions(sim, table.file.fileName()));
    ASSERT_TRUE(main.OnInitDialog());
    main.OnStartBootp();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    PlainUdp device(0);
    ASSERT_TRUE(device.ok());
    std::vector<std::uint8_t> request(300, 0);
    request[0] = 1, request[1] = 1, request[2] = 6;
    const std::uint8_t mac[] = {0x02, 0x54, 0x57, 0x00, 0x00, 0x09};
    std::copy(std::begin(mac), std::end(mac), request.begin() + 28);
    request[236] = 99, request[237] = 130, request[238] = 83, request[239] = 99, request[240] = 255;

    bool reached = false;
    QString addMac, addIp, addInterface, deviceTitle;
    whenWindowOpens([&](QWidget* w) {
        auto* finder = qobject_cast<CFindDevicesDlg*>(w);
        ASSERT_NE(finder, nullptr) << w->objectName().toStdString();
        reached = true;
        EXPECT_EQ(finder->windowTitle(), "Find Devices");
        ASSERT_TRUE(eventually([&] { return finder->IsSearching(); }));
        ASSERT_TRUE(device.SendTo("127.0.0.1", model.serverSocket()->LocalPort(), request.data(),
                                  request.size()));
        EXPECT_TRUE(eventually([&] { return model.requestHistory().count() == 1; }));
        EXPECT_TRUE(finder->IsSearching()) << "the request came in while the search listened";
        ASSERT_TRUE(eventually([&] { return !finder->IsSearching(); }));
        ASSERT_EQ(finder->rowCount(), 1) << finder->StatusText().toStdString();
        EXPECT_EQ(finder->text(0, CFindDevicesDlg::ColProductName), "Virtual I/O Adapter");
        finder->findChild<QTableWidget*>("deviceList")->selectRow(0);

        whenWindowOpensOver(finder, [&](QWidget* add) {
            QStringList octets;
            for (int i = 0; i < 6; ++i)
                octets << add->findChild<QLineEdit*>(QStringLiteral("macOctet%1").arg(i))->text();
            addMac = octets.join('-');
            addIp = add->findChild<CIpAddressEdit*>("ipAddress")->text();
            addInterface = add->findChild<QComboBox*>("interface")->currentText();
            pushButton(add, "ok")->click();
            if (add->isVisible()) {
                ADD_FAILURE() << "Add New Device stayed open: "
                              << messages.texts.join('|').toStdString();
                static_cast<QDialog*>(add)->reject();
            }
        });
        pushButton(finder, "addToTable")->click();

        whenWindowOpensOver(finder, [&](QWidget* window) {
            deviceTitle = window->windowTitle();
            QTest::keyClick(window, Qt::Key_Escape);
        });
        pushButton(finder, "deviceInformation")->click();
        QTest::keyClick(finder, Qt::Key_Escape);
    });
    pushButton(&main, "findDevices")->click();
    ASSERT_TRUE(reached);
    EXPECT_EQ(addMac, "02-54-57-00-00-01");
    EXPECT_EQ(addIp, "127.0.0.1");
    EXPECT_TRUE(addInterface.startsWith("lo")) << addInterface.toStdString();
    ASSERT_EQ(model.setupList().count(), 1);
    EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColMac), kSimMac);
    EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColIp), "127.0.0.1");
    EXPECT_EQ(deviceTitle,
              "EtherNet/IP \u2014 127.0.0.1 02-54-57-00-00-01 - 0x57000001 - Virtual I/O Adapter");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace

namespace {

// The list keeps what an earlier search found; the count under it is of the rows it shows.
// Every column fits its texts, and the room left over goes to the product name and the MAC,
// not to the note at the end.
TEST(FindDevicesWindow, CountsItsRowsAndGivesItsWidthToNameAndMac) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    NeighbourTable table(kSimAtLoopback);
    ASSERT_TRUE(table.ok);
    CFindDevicesDlg finder({}, loopbackOptions(sim, table.file.fileName()), 300);
    finder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finder));
    auto* range = finder.findChild<QLineEdit*>("range");
    range->setText("127.0.0.1");
    pushButton(&finder, "findRange")->click();
    ASSERT_TRUE(eventually([&] { return !finder.IsSearching(); }));
    range->setText("127.0.0.9"); // nothing answers there
    pushButton(&finder, "findRange")->click();
    ASSERT_TRUE(eventually([&] { return !finder.IsSearching(); }));
    EXPECT_EQ(finder.rowCount(), 1);
    EXPECT_EQ(finder.StatusText(), "1 device found");

    auto* list = finder.findChild<QTableWidget*>("deviceList");
    QHeaderView* header = list->horizontalHeader();
    // What its texts need: the table view keeps this to itself, the item view does not.
    const QAbstractItemView* view = list;
    const auto widths = [&] {
        std::vector<int> w;
        for (int c = 0; c < CFindDevicesDlg::ColumnCount; ++c)
            w.push_back(header->sectionSize(c));
        return w;
    };
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        int total = 0;
        for (int c = 0; c < CFindDevicesDlg::ColumnCount; ++c) {
            EXPECT_GE(header->sectionSize(c), view->sizeHintForColumn(c)) << "column " << c;
            total += header->sectionSize(c);
        }
        EXPECT_EQ(total, list->viewport()->width()) << "the whole width is used";
        EXPECT_EQ(header->sectionSize(CFindDevicesDlg::ColNote),
                  std::max(view->sizeHintForColumn(CFindDevicesDlg::ColNote),
                           header->sectionSizeHint(CFindDevicesDlg::ColNote)))
            << "the last column is as wide as its texts, no wider";
    };
    // Every column at its texts' width: what is too wide for the window scrolls; once the
    // window has room to spare, the columns fill it.
    int needed = 0;
    for (int c = 0; c < CFindDevicesDlg::ColumnCount; ++c) {
        EXPECT_GE(header->sectionSize(c), view->sizeHintForColumn(c)) << "column " << c;
        needed += std::max(view->sizeHintForColumn(c), header->sectionSizeHint(c));
    }
    finder.resize(finder.width() + std::max(0, needed - list->viewport()->width()) + 50,
                  finder.height());
    QApplication::processEvents();
    check("with room to spare");
    const std::vector<int> before = widths();
    finder.resize(finder.width() + 200, finder.height());
    QApplication::processEvents();
    check("made wider");
    const std::vector<int> after = widths();
    int grown = 0;
    for (int c = 0; c < CFindDevicesDlg::ColumnCount; ++c) {
        if (c == CFindDevicesDlg::ColProductName || c == CFindDevicesDlg::ColMac)
            grown += after[std::size_t(c)] - before[std::size_t(c)];
        else
            EXPECT_EQ(after[std::size_t(c)], before[std::size_t(c)]) << "column " << c;
    }
    EXPECT_EQ(grown, 200) << "the name and the MAC took the new room";
}

// Its size is kept in the settings file under a key of its own, and it opens at it again.
TEST(FindDevicesWindow, OpensAtTheSizeItClosedWith) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DeviceSettingsFile file(dir.filePath("tarnwick.conf"));
    CDeviceDiscovery::Options options;
    options.m_bTargetsGiven = true;
    options.m_targets = {{"lo", QHostAddress::LocalHost, QHostAddress::LocalHost}};
    QSize closedWith;
    {
        CFindDevicesDlg first({}, options, 100);
        first.KeepGeometryIn(file);
        first.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
        first.resize(first.width() + 150, first.height() + 90);
        QApplication::processEvents();
        closedWith = first.size();
        first.reject();
    }
    DeviceSettings kept;
    kept.m_nEipBoundMs = 777;
    ASSERT_TRUE(file.Save(kept)) << "the device settings share the file";
    EXPECT_EQ(file.Load().m_nEipBoundMs, 777);

    CFindDevicesDlg second({}, options, 100);
    second.KeepGeometryIn(file);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    EXPECT_EQ(second.size(), closedWith);
    EXPECT_FALSE(file.WindowGeometry(CFindDevicesDlg::kGeometryKey).isEmpty());
}

} // namespace
