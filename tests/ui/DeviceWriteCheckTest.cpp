#include "CSimDevice.h"
#include "sim/SimThread.h"
#include "support/DeviceWindowHarness.h"
#include "support/NeighbourTable.h"
#include "support/RecordingMessageSink.h"
#include "support/WidgetTestHelpers.h"
#include "ui/CEipSetupDlg.h"
#include "ui/CModbusSetupDlg.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace devicewindow;
using namespace widgettest;

// Whether the simulated device still has BOOTP on, and is up: a write that reached it turns
// BOOTP off, a reboot takes it down.
struct DeviceState {
    bool bootp = false;
    bool up = false;
};
DeviceState stateOf(SimThread& sim) {
    DeviceState s;
    sim.call([&](CSimulator& simulator) {
        s.bootp = simulator.Device().BootpEnabled();
        s.up = simulator.Device().IsUp();
    });
    return s;
}

constexpr char kSwapped[] = "02-54-57-00-00-09";
constexpr char kNoEntries[] = "";

// A window opened for a row whose MAC may not be the device's at the address: the switch,
// the reboot and Close write only when the MAC there, from the host's neighbour entry or
// else from the device's Ethernet Link object, is the row's.
TEST(DeviceWriteCheck, EtherNetIpWritesReachOnlyTheRowsDevice) {
    struct Case {
        const char* name;
        const char* rowMac;
        const char* neighbours;
        bool written;
    };
    const Case cases[] = {
        {"the entry holds the row's MAC", kMac, kSimAtLoopback, true},
        {"the entry holds another MAC", kSwapped, kSimAtLoopback, false},
        {"no entry; the Ethernet Link object gives the row's MAC", kMac, kNoEntries, true},
        {"no entry; the Ethernet Link object gives another MAC", kSwapped, kNoEntries, false},
    };
    const QString refusal = QStringLiteral("Another device (02-54-57-00-00-01) is at 127.0.0.1, "
                                           "not 02-54-57-00-00-09; nothing was written.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimThread sim(LoopbackSimConfig());
        ASSERT_TRUE(sim.started());
        const NeighbourTable table(c.neighbours);
        RecordingMessageSink messages;
        auto w = Make<CEipSetupDlg>(messages, sim.eipPort());
        w->m_strMac = c.rowMac;
        w->SetNeighbourTable(table.path());
        ASSERT_TRUE(ReadAndShow(*w));
        EXPECT_EQ(
            w->windowTitle(),
            QStringLiteral("EtherNet/IP \u2014 127.0.0.1 %1 - 0x57000001 - Virtual I/O Adapter")
                .arg(c.rowMac));
        EXPECT_EQ(label(w.get(), "serialNumber"), "0x57000001");

        box(w.get(), "enableBootp")->click();
        EXPECT_EQ(stateOf(sim).bootp, !c.written);
        EXPECT_EQ(box(w.get(), "enableBootp")->isChecked(), !c.written);
        EXPECT_EQ(label(w.get(), "resultText"),
                  c.written ? QStringLiteral("BOOTP disabled in %1 (127.0.0.1)").arg(c.rowMac)
                            : refusal);
        if (c.written)
            continue;
        Click(w.get(), "close");
        EXPECT_TRUE(w->isVisible()) << "a refused Close keeps the window open";
        EXPECT_EQ(label(w.get(), "resultText"), refusal);
        messages.answers = {true}; // to the reboot's question, so the check refuses it
        Click(w.get(), "rebootDevice");
        EXPECT_FALSE(w->RebootSent());
        EXPECT_TRUE(w->isVisible());
        const DeviceState after = stateOf(sim);
        EXPECT_TRUE(after.bootp && after.up) << "nothing reached the device";
        EXPECT_EQ(messages.questions.size(), 1) << "only the reboot's own question";
    }
}

// A Modbus device opened for an address, where the host has no entry for it: only the serial
// number its Identity object gave when the window opened says who it is. The operator is
// asked once per window; another serial number at the address is refused without asking.
TEST(DeviceWriteCheck, ModbusDeviceWithoutMacIsConfirmedBySerialNumber) {
    struct Case {
        const char* name;
        bool agree;
        bool swapped; // the device at the address now gives another serial number
        bool written;
        QString result;
    };
    const QString swappedText =
        QStringLiteral("Another device (serial number 0x57000006) is at 127.0.0.1, not "
                       "0x57000001; nothing was written.");
    const Case cases[] = {
        {"the operator agrees", true, false, true, QStringLiteral("BOOTP disabled in 127.0.0.1")},
        {"the operator declines", false, false, false, QStringLiteral("Nothing was written.")},
        {"another serial number at the address", true, true, false, swappedText},
    };
    const QString question = QStringLiteral("The MAC of the device at 127.0.0.1 cannot be read. "
                                            "Write to the device with serial number 0x57000001?");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimThread sim(LoopbackSimConfig());
        SimConfig otherConfig = LoopbackSimConfig();
        otherConfig.m_mac = SimMacAt(DefaultSimMac(), 5);
        SimThread other(otherConfig);
        ASSERT_TRUE(sim.started() && other.started());
        const NeighbourTable table(kNoEntries);
        RecordingMessageSink messages;
        messages.answers = {c.agree};
        auto w = Make<CModbusSetupDlg>(messages, sim.modbusPort());
        w->m_strMac.clear();
        w->SetNeighbourTable(table.path());
        w->SetEipPort(sim.eipPort());
        ASSERT_TRUE(ReadAndShow(*w));
        EXPECT_FALSE(w->targetMac().has_value());
        EXPECT_EQ(w->windowTitle(),
                  "Modbus TCP/IP \u2014 127.0.0.1 - 0x57000001 - Virtual I/O Adapter");
        EXPECT_EQ(label(w.get(), "mac"), "not known");
        if (c.swapped)
            w->SetEipPort(other.eipPort());

        box(w.get(), "enableBootp")->click();
        EXPECT_EQ(stateOf(sim).bootp, !c.written);
        EXPECT_EQ(label(w.get(), "resultText"), c.result);
        EXPECT_EQ(messages.questions, c.swapped ? QStringList() : QStringList{question});
        if (!c.written)
            continue;
        Click(w.get(), "close");
        EXPECT_FALSE(w->isVisible()) << "Close wrote and closed";
        EXPECT_EQ(messages.questions.size(), 1) << "asked once per window";
    }
}

} // namespace
