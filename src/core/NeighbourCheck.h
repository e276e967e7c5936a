#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"

#include <QString>

#include <functional>
#include <optional>

// Whether the device that answers at a bound address is the bound one: the host's neighbour
// entry for the address names the MAC its frames go to. An answer alone proves only that
// something is at the address; another device may hold it, and a device behind a router has
// no entry here at all. For such a device an EtherNet/IP adapter's own word is taken: the
// Physical Address of its Ethernet Link object (Confirm).
namespace NeighbourCheck {

enum class Finding {
    Bound,       // the entry holds the bound MAC
    OtherDevice, // it holds another MAC
    NoEntry,     // the host has no complete entry for the address
};

// Where the MAC of a finding came from.
enum class Source {
    None,         // nowhere: NoEntry
    Neighbour,    // the host's neighbour entry
    EthernetLink, // the device's Ethernet Link object, read over EtherNet/IP
};

struct Result {
    Finding finding = Finding::NoEntry;
    MacAddress mac; // the MAC found; 00-00-00-00-00-00 for NoEntry
    Source source = Source::None;
};

// Reads the table (/proc/net/arp's form) at tablePath for ip and compares its MAC with
// boundMac.
Result Look(const QString& tablePath, Ipv4Address ip, const MacAddress& boundMac);

// Reads the device's own MAC over its protocol; nothing when it gives none (a Modbus device,
// or a read that failed).
using LinkReader = std::function<std::optional<MacAddress>()>;
// Look, and where the host has no entry for ip, the MAC readLink gives (when there is a
// reader). Still NoEntry when neither knows the MAC: the device answers but is not verified.
Result Confirm(const QString& tablePath, Ipv4Address ip, const MacAddress& boundMac,
               const LinkReader& readLink);

// "another device (02-54-57-00-00-09) at 10.81.0.20"
QString OtherDeviceText(const MacAddress& mac, Ipv4Address ip);
// "answering at 10.81.0.20, MAC not known"
QString NoEntryText(Ipv4Address ip);

// Why nothing is written to the device at ip bound to boundMac, for a result that is not
// Bound; empty for Bound.
QString RefusalText(const Result& result, Ipv4Address ip, const MacAddress& boundMac);

} // namespace NeighbourCheck
