#pragma once

#include "common/Ipv4Address.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

class CHostAdapters;

// Whether a reply may go to the relay agent a request names (its giaddr). Anybody can send a
// request with any giaddr, and the reply goes to that address's port 67: without these
// checks the server would send its replies wherever the sender of a request likes, to a
// broadcast address or to a host that never asked.
//
// The rule, in this order:
//   - the address must be a unicast address: not 255.255.255.255, not multicast
//     (224.0.0.0/4), not loopback (127.0.0.0/8), not 0.0.0.0/8 or 240.0.0.0/4;
//   - it must not be one of the host's own addresses, nor the broadcast or network address
//     of one of the host's networks;
//   - when relays are trusted by list, it must be on the list;
//   - the host's routing must send it out as unicast: the kernel is asked, so an address it
//     has no route to (neither a route of its own nor a default route) is refused, and so is
//     an address its local table knows as its own or as a broadcast address.
// A relay agent is usually a router on the devices' subnet, reached through the host's
// default gateway: a route through the default gateway is a route.
namespace relaycheck {

enum class Refusal {
    None,         // the reply may go to the relay
    Broadcast,    // 255.255.255.255, or a broadcast or network address of a host network
    Multicast,    // 224.0.0.0/4
    Loopback,     // 127.0.0.0/8
    NotUnicast,   // 0.0.0.0/8 and 240.0.0.0/4, which name no host
    OwnAddress,   // one of this host's addresses
    NotTrusted,   // not on the list of trusted relays
    NoRoute,      // the host has no route to it, or one that refuses
    RouteUnknown, // the host's routing could not be asked
};

// The first of the address rules that relay breaks, without asking the host: the checks a
// list of trusted relays gets too.
Refusal AddressClass(Ipv4Address relay);

// Every rule above; trusted empty trusts any relay that passes the others.
Refusal Check(Ipv4Address relay, const std::vector<Ipv4Address>& trusted, CHostAdapters& adapters);

// "not a trusted relay"; empty for None.
QString ReasonText(Refusal refusal);
// What the request history's answer column says of a request whose relay is refused:
// "none (relay 8.8.8.8 refused: not a trusted relay)".
QString AnswerText(Ipv4Address relay, Refusal refusal);

// A list of trusted relays as --trusted-relays and the settings window take it: IPv4
// addresses in dotted decimal, separated by commas, white space around each allowed. Empty
// text is the empty list. Refused, with why: an empty item, an address that does not parse,
// one that AddressClass refuses.
std::optional<std::vector<Ipv4Address>> ParseList(QStringView text, QString* why = nullptr);
// The list as ParseList takes it: "10.99.0.1,10.98.0.1".
QString ListText(const std::vector<Ipv4Address>& relays);

} // namespace relaycheck
