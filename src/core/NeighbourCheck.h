#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"

#include <QString>

// Whether the device that answers at a bound address is the bound one: the host's neighbour
// entry for the address names the MAC its frames go to. An answer alone proves only that
// something is at the address; another device may hold it, and a device behind a router has
// no entry here at all.
namespace NeighbourCheck {

enum class Finding {
    Bound,       // the entry holds the bound MAC
    OtherDevice, // it holds another MAC
    NoEntry,     // the host has no complete entry for the address
};

struct Result {
    Finding finding = Finding::NoEntry;
    MacAddress mac; // the MAC the entry holds; 00-00-00-00-00-00 for NoEntry
};

// Reads the table (/proc/net/arp's form) at tablePath for ip and compares its MAC with
// boundMac.
Result Look(const QString& tablePath, Ipv4Address ip, const MacAddress& boundMac);

// "another device (02-54-57-00-00-09) at 10.81.0.20"
QString OtherDeviceText(const MacAddress& mac, Ipv4Address ip);
// "answering at 10.81.0.20, MAC not known"
QString NoEntryText(Ipv4Address ip);

// Why nothing is written to the device at ip bound to boundMac, for a result that is not
// Bound; empty for Bound.
QString RefusalText(const Result& result, Ipv4Address ip, const MacAddress& boundMac);

} // namespace NeighbourCheck
