#include "core/CAddressHolder.h"
#include "core/CSetupListModel.h"
#include "sim/SimThread.h"
#include "support/NeighbourTable.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "support/TableRows.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <array>
#include <string>

// Who holds an address: the simulator on loopback with a neighbour table of the test's own,
// and in namespaces a real link, whose neighbour entry the host's kernel makes.
namespace {

using State = CAddressHolder::State;
using Source = NeighbourCheck::Source;

const MacAddress kBound = *MacAddress::Parse(u"02-54-57-00-00-01");
const char kOtherAtLoopback[] =
    "127.0.0.1        0x1         0x2         02:54:57:00:00:09     *        lo\n";

CAddressHolder::Options loopbackOptions(quint16 discovery, quint16 eipTcp, quint16 modbus,
                                        const QString& table) {
    CAddressHolder::Options o;
    o.m_nLookMs = 300;
    o.m_nEipPort = discovery;
    o.m_nEipTcpPort = eipTcp;
    o.m_nModbusPort = modbus;
    o.m_strNeighbourTable = table;
    o.m_host = *Ipv4Address::Parse(u"127.0.0.1");
    return o;
}

// A loopback port that nothing listens on.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

Ipv4Address ip(const char* text) {
    return tablerows::Ip(QString::fromLatin1(text));
}

} // namespace

// Each way the holder is known, and the ways it is not: the neighbour entry first, then the
// device's own Ethernet Link object, and an entry counts even where no protocol answers.
TEST(AddressHolderTest, TellsWhoHoldsTheAddressAndHowItIsKnown) {
    struct Case {
        const char* what;
        const char* entries;
        bool eip;    // the simulator answers EtherNet/IP
        bool modbus; // and Modbus TCP
        State state;
        const char* mac; // the holder's, for Held
        Source source;
        bool other; // another device than the bound one
    };
    const Case cases[] = {
        {"another MAC in the entry", kOtherAtLoopback, true, true, State::Held, "02-54-57-00-00-09",
         Source::Neighbour, true},
        {"the bound MAC in the entry", kSimAtLoopback, true, true, State::Held, "02-54-57-00-00-01",
         Source::Neighbour, false},
        {"no entry, the device says its MAC", "", true, true, State::Held, "02-54-57-00-00-01",
         Source::EthernetLink, false},
        {"no entry, a Modbus device", "", false, true, State::Answering, "00-00-00-00-00-00",
         Source::None, true},
        {"an entry, no protocol answers", kOtherAtLoopback, false, false, State::Held,
         "02-54-57-00-00-09", Source::Neighbour, true},
        {"nobody", "", false, false, State::Nobody, "00-00-00-00-00-00", Source::None, false},
    };
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NeighbourTable table(c.entries);
        ASSERT_TRUE(table.ok);
        const quint16 none = freePort();
        CAddressHolder holder(loopbackOptions(c.eip ? sim.discoveryPort() : none,
                                              c.eip ? sim.eipPort() : none,
                                              c.modbus ? sim.modbusPort() : none, table.path()));
        QElapsedTimer clock;
        clock.start();
        const CAddressHolder::Holder found = holder.Ask(ip("127.0.0.1"));
        EXPECT_LT(clock.elapsed(), 3000) << "bounded in time";
        EXPECT_EQ(found.m_ip.toText(), "127.0.0.1");
        EXPECT_EQ(found.m_state, c.state);
        EXPECT_EQ(found.m_mac.toText(), c.mac);
        EXPECT_EQ(found.m_source, c.source);
        EXPECT_EQ(found.IsOther(kBound), c.other);
    }
}

// The rows an import added: those whose address another device holds, by one look for a few
// rows, by the neighbour table alone for more than one look probes.
TEST(AddressHolderTest, RowsHeldByAnotherDeviceAreNamedWithTheHoldersMac) {
    SimThread sim(LoopbackSimConfig());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    NeighbourTable table(
        "127.0.0.1        0x1         0x2         02:54:57:00:00:09     *     lo\n"
        "127.0.0.2        0x1         0x2         02:54:57:00:00:02     *     lo\n"
        "127.0.0.3        0x1         0x0         00:00:00:00:00:00     *     lo\n"
        "127.1.1.44       0x1         0x2         02:54:57:00:00:07     *     lo\n");
    ASSERT_TRUE(table.ok);
    CAddressHolder holder(
        loopbackOptions(sim.discoveryPort(), sim.eipPort(), sim.modbusPort(), table.path()));
    CSetupListModel list;
    tablerows::Append(list, {"02-54-57-00-00-05", "10.9.9.9", "255.0.0.0", ""}, "1"); // before
    tablerows::Append(list, {"02-54-57-00-00-01", "127.0.0.1", "255.0.0.0", ""}, "1");
    tablerows::Append(list, {"02-54-57-00-00-02", "127.0.0.2", "255.0.0.0", ""}, "1");
    tablerows::Append(list, {"02-54-57-00-00-03", "127.0.0.3", "255.0.0.0", ""}, "1");
    bool probed = false;
    auto conflicts = holder.CheckRows(list, 1, list.count() - 1, probed);
    EXPECT_TRUE(probed);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].m_ip.toText(), "127.0.0.1");
    EXPECT_EQ(conflicts[0].m_boundMac.toText(), "02-54-57-00-00-01");
    EXPECT_EQ(conflicts[0].m_holder.Text(), "in use by another device (02-54-57-00-00-09)");

    // Past one look's bound: no datagram, the table's entries alone.
    CSetupListModel many;
    for (int i = 0; i < CAddressHolder::kMaxProbed + 1; ++i)
        tablerows::Append(many,
                          {QStringLiteral("02-00-00-00-%1-%2")
                               .arg(i / 256, 2, 16, QChar('0'))
                               .arg(i % 256, 2, 16, QChar('0')),
                           QStringLiteral("127.1.%1.%2").arg(i / 200).arg(i % 200 + 1), "255.0.0.0",
                           ""},
                          "1");
    conflicts = holder.CheckRows(many, 0, many.count() - 1, probed);
    EXPECT_FALSE(probed);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].m_ip.toText(), "127.1.1.44");
    EXPECT_EQ(conflicts[0].m_holder.m_mac.toText(), "02-54-57-00-00-07");
}

// On a real link the host's kernel makes the entry: the poke is what has it resolve the
// address, so a device nobody spoke to before is still named.
TEST(AddressHolderNetnsTest, TheKernelsEntryNamesTheDeviceOnTheLink) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    const NetnsPair net({"ahhost", "tah0", "10.86.0.1/24"},
                        {"ahdev", "tad0", "10.86.0.20/24", "02:54:57:00:00:01"});
    ASSERT_TRUE(net.ok()) << net.error();
    SimThread sim(NamespaceSimConfig("10.86.0.20"), &net.device());
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();

    NetnsScope in(net.host());
    ASSERT_TRUE(in.ok());
    CAddressHolder::Options o;
    o.m_strNeighbourTable = QStringLiteral("/proc/thread-self/net/arp");
    o.m_host = ip("10.86.0.1");
    CAddressHolder holder(o);
    const CAddressHolder::Holder found = holder.Ask(ip("10.86.0.20"));
    EXPECT_EQ(found.m_state, State::Held);
    EXPECT_EQ(found.m_mac.toText(), "02-54-57-00-00-01");
    EXPECT_EQ(found.m_source, Source::Neighbour);
    EXPECT_FALSE(found.IsOther(kBound));
    EXPECT_TRUE(found.IsOther(*MacAddress::Parse(u"00-1A-2B-3C-4D-5E")));

    QElapsedTimer clock;
    clock.start();
    const CAddressHolder::Holder nobody = holder.Ask(ip("10.86.0.30"));
    EXPECT_EQ(nobody.m_state, State::Nobody);
    EXPECT_LT(clock.elapsed(), 2500) << "one look, about a second";
}
