/*
 * Tests a relay address rule by rule and returns the first rule it breaks. Check sets the order:
 * fixed address ranges, the host's own networks, the trusted list, and last the route lookup.
 * AddressClass needs nothing from the host, so ParseList can apply it to a list before any request
 * arrives. ReasonText words a refusal for both ParseList and AnswerText.
 */
#include "RelayCheck.h"

#include "net/CHostAdapters.h"

#include <algorithm>
#include <bit>

namespace relaycheck {

namespace {

bool InNetwork(Ipv4Address address, std::uint32_t network, int prefix) {
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
    return (address.value() & mask) == network;
}

// The number of leading one bits of a contiguous mask; -1 for a mask that is not one.
int PrefixLength(Ipv4Address mask) {
    const std::uint32_t value = mask.value();
    const int ones = std::countl_one(value);
    return ones == 32 || (value << ones) == 0 ? ones : -1;
}

// The host's own addresses, and the two addresses of each of its networks that name every
// host on it (a /31 or /32 has none: both of a /31's addresses are hosts).
Refusal HostRule(Ipv4Address relay, CHostAdapters& adapters) {
    for (const CHostAdapters::Network& network : adapters.HostNetworks()) {
        // This comes before the mask is looked at, so the host's own address is refused on a /31,
        // a /32 or a network with an odd mask too.
        if (relay == network.m_address)
            return Refusal::OwnAddress;
        const int prefix = PrefixLength(network.m_mask);
        if (prefix < 0 || prefix > 30)
            continue;
        const std::uint32_t mask = network.m_mask.value();
        const std::uint32_t base = network.m_address.value() & mask;
        if (relay.value() == base || relay.value() == (base | ~mask))
            return Refusal::Broadcast;
    }
    return Refusal::None;
}

Refusal RouteRule(Ipv4Address relay, CHostAdapters& adapters) {
    switch (adapters.RouteTo(relay)) {
    case RouteKind::Unicast:
        return Refusal::None;
    case RouteKind::Local:
        return Refusal::OwnAddress;
    case RouteKind::Broadcast:
        return Refusal::Broadcast;
    case RouteKind::Multicast:
        return Refusal::Multicast;
    case RouteKind::Unreachable:
        return Refusal::NoRoute;
    case RouteKind::Unknown:
        break;
    }
    // A lookup without a clear answer ends in a refusal, so a reply leaves only on a route known
    // to be unicast.
    return Refusal::RouteUnknown;
}

} // namespace

Refusal AddressClass(Ipv4Address relay) {
    if (relay == Ipv4Address({255, 255, 255, 255}))
        return Refusal::Broadcast;
    if (InNetwork(relay, 0xE0000000, 4))
        return Refusal::Multicast;
    if (InNetwork(relay, 0x7F000000, 8))
        return Refusal::Loopback;
    if (InNetwork(relay, 0, 8) || InNetwork(relay, 0xF0000000, 4))
        return Refusal::NotUnicast;
    return Refusal::None;
}

Refusal Check(Ipv4Address relay, const std::vector<Ipv4Address>& trusted, CHostAdapters& adapters) {
    if (const Refusal r = AddressClass(relay); r != Refusal::None)
        return r;
    // This rule stands before the trusted list, so putting one of the host's own addresses on the
    // list does not make it acceptable.
    if (const Refusal r = HostRule(relay, adapters); r != Refusal::None)
        return r;
    // Before the route is asked: a flood of requests from untrusted relays costs no lookups.
    if (!trusted.empty() && std::find(trusted.begin(), trusted.end(), relay) == trusted.end())
        return Refusal::NotTrusted;
    return RouteRule(relay, adapters);
}

QString ReasonText(Refusal refusal) {
    switch (refusal) {
    case Refusal::None:
        return QString();
    case Refusal::Broadcast:
        return QStringLiteral("a broadcast address");
    case Refusal::Multicast:
        return QStringLiteral("a multicast address");
    case Refusal::Loopback:
        return QStringLiteral("a loopback address");
    case Refusal::NotUnicast:
        return QStringLiteral("not a unicast address");
    case Refusal::OwnAddress:
        return QStringLiteral("this host's own address");
    case Refusal::NotTrusted:
        return QStringLiteral("not a trusted relay");
    case Refusal::NoRoute:
        return QStringLiteral("no route to it");
    case Refusal::RouteUnknown:
        return QStringLiteral("its route is not known");
    }
    return QString();
}

QString AnswerText(Ipv4Address relay, Refusal refusal) {
    return QStringLiteral("none (relay %1 refused: %2)").arg(relay.toText(), ReasonText(refusal));
}

std::optional<std::vector<Ipv4Address>> ParseList(QStringView text, QString* why) {
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    std::vector<Ipv4Address> relays;
    // Splitting an empty text would give one empty item, which the loop refuses; blank text has to
    // return the empty list before that.
    if (text.trimmed().isEmpty())
        return relays;
    for (QStringView item : text.split(u',')) {
        item = item.trimmed();
        if (item.isEmpty())
            return fail(QStringLiteral("an empty item in the list"));
        const std::optional<Ipv4Address> address = Ipv4Address::Parse(item);
        if (!address)
            return fail(QStringLiteral("'%1' is not an IPv4 address").arg(item));
        if (const Refusal r = AddressClass(*address); r != Refusal::None)
            return fail(QStringLiteral("%1 is %2").arg(address->toText(), ReasonText(r)));
        // A repeated address is dropped without an error, and the first one keeps its place.
        if (std::find(relays.begin(), relays.end(), *address) == relays.end())
            relays.push_back(*address);
    }
    return relays;
}

QString ListText(const std::vector<Ipv4Address>& relays) {
    QString text;
    for (const Ipv4Address& relay : relays) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += relay.toText();
    }
    return text;
}

} // namespace relaycheck
