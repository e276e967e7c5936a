/*
 * Builds the interface chooser over a made-up adapter table and checks which adapters its box
 * lists and which one it loads into the parameters and the address fields. Three numberings meet
 * here and must not be mixed up: the row in the box, the position in the host's table and the
 * interface index. The tests put adapters without an address between the others so that these
 * numbers differ.
 */
#include "net/CHostAdapters.h"
#include "net/HostNetworkParams.h"
#include "support/FakeHostNetwork.h"
#include "ui/CInterfaceChooser.h"
#include "ui/CIpAddressEdit.h"

#include <QComboBox>
#include <QWidget>

#include <gtest/gtest.h>

// The Interface chooser lists only the adapters that can serve a device: those with an IPv4
// address. What it loads is the adapter the operator sees, whatever its place in the host's
// table.
namespace {

struct Chooser {
    // The adapter table is filled and listed before the chooser is built on it. openWith is a
    // position in that table, counted from 0; the default of -1 asks for none.
    explicit Chooser(std::vector<AdapterInfo> list, int openWith = -1) {
        host.adapters = std::move(list);
        adapters.ListAdapterNames();
        box = new QComboBox(&window);
        mask = new CIpAddressEdit(&window);
        gateway = new CIpAddressEdit(&window);
        new CInterfaceChooser(adapters, params, box, mask, gateway, &window, openWith);
    }
    QStringList items() const {
        QStringList names;
        for (int i = 0; i < box->count(); ++i)
            names << box->itemText(i);
        return names;
    }
    // The window comes after the objects the chooser works on and so is destroyed before them. It
    // owns the box and both address fields as their parent, so nothing deletes them by hand.
    FakeHostNetwork host;
    CHostAdapters adapters{host};
    HostNetworkParams params;
    QWidget window;
    QComboBox* box;
    CIpAddressEdit* mask;
    CIpAddressEdit* gateway;
};

AdapterInfo without(const char* name, int index) {
    return FakeHostNetwork::adapter(name, index); // no IPv4 address: a bridge's port, say
}

TEST(InterfaceChooser, ListsOnlyAdaptersWithAnIpv4Address) {
    // In the second case position 3 is eth9, the fourth adapter in the table but row 1 in the box.
    // In the third, position 0 is enp1s0, which is not listed, so br0 is loaded.
    const struct {
        const char* what;
        std::vector<AdapterInfo> adapters;
        int openWith;
        QStringList items;
        QString loadedIp;
    } cases[] = {
        {"address-less ones around and between",
         {without("enp1s0", 2),
          FakeHostNetwork::adapter("br0", 3, "10.81.0.1", "255.255.255.0", "10.81.0.254"),
          without("enp2s0", 4), FakeHostNetwork::adapter("eth9", 5, "10.9.0.2", "255.0.0.0")},
         -1,
         {"br0 (10.81.0.1)", "eth9 (10.9.0.2)"},
         "10.81.0.1"},
        {"opened for the adapter at table position 3",
         {without("enp1s0", 2), FakeHostNetwork::adapter("br0", 3, "10.81.0.1", "255.255.255.0"),
          without("enp2s0", 4), FakeHostNetwork::adapter("eth9", 5, "10.9.0.2", "255.0.0.0")},
         3,
         {"br0 (10.81.0.1)", "eth9 (10.9.0.2)"},
         "10.9.0.2"},
        {"opened for one that is not listed: the first listed",
         {without("enp1s0", 2), FakeHostNetwork::adapter("br0", 3, "10.81.0.1", "255.255.255.0")},
         0,
         {"br0 (10.81.0.1)"},
         "10.81.0.1"},
        {"no adapter has an address: all of them, rather than none",
         {without("enp1s0", 2), without("enp2s0", 4)},
         -1,
         {"enp1s0 ()", "enp2s0 ()"},
         "0000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Chooser chooser(c.adapters, c.openWith);
        EXPECT_EQ(chooser.items(), c.items);
        EXPECT_EQ(chooser.params.m_strHostIp, c.loadedIp);
    }
}

// Choosing the second item loads the adapter shown there, not the table's second one.
TEST(InterfaceChooser, ChoiceLoadsTheAdapterItShows) {
    Chooser chooser({without("enp1s0", 2),
                     FakeHostNetwork::adapter("br0", 3, "10.81.0.1", "255.255.255.0"),
                     without("enp2s0", 4),
                     FakeHostNetwork::adapter("eth9", 5, "10.9.0.2", "255.0.0.0", "10.9.0.1")});
    // Setting the index in code does not emit activated, which Qt keeps for a choice by the user,
    // so the test emits it itself.
    chooser.box->setCurrentIndex(1);
    emit chooser.box->activated(1);
    EXPECT_EQ(chooser.params.m_strHostIp, "10.9.0.2");
    EXPECT_EQ(chooser.mask->text(), "255.0.0.0");
    EXPECT_EQ(chooser.gateway->text(), "10.9.0.1");
    // Row 1 of the box is table position 3 and interface index 5. Taking the row for a table
    // position would have loaded br0 with 10.81.0.1.
    EXPECT_EQ(chooser.adapters.ChosenAdapterPosition(), 3);
    EXPECT_EQ(chooser.adapters.ChosenInterfaceIndex(), 5);
}

} // namespace
