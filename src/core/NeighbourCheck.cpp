/*
 * Settles which MAC answers at an address from the host's neighbour table first, and from a reader
 * the caller passes in only when the table has no entry. Confirm builds on Look and completes the
 * same Result, which RefusalText then turns into the operator's message. Nothing is kept between
 * calls, so a Result speaks only for the moment it was taken.
 */
#include "NeighbourCheck.h"

#include "net/CDeviceDiscovery.h"

namespace NeighbourCheck {

Result Look(const QString& tablePath, Ipv4Address ip, const MacAddress& boundMac) {
    Result result;
    const auto held = NeighbourMac(tablePath, ip);
    if (held) {
        result.mac = *held;
        result.finding = *held == boundMac ? Finding::Bound : Finding::OtherDevice;
        result.source = Source::Neighbour;
    }
    return result;
}

Result Confirm(const QString& tablePath, Ipv4Address ip, const MacAddress& boundMac,
               const LinkReader& readLink) {
    Result result = Look(tablePath, ip, boundMac);
    // An entry with another MAC is final: the reader is not run, so the device's own word cannot
    // overturn what the table says. An empty reader leaves NoEntry standing.
    if (result.finding != Finding::NoEntry || !readLink)
        return result;
    if (const std::optional<MacAddress> reported = readLink()) {
        result.mac = *reported;
        result.finding = *reported == boundMac ? Finding::Bound : Finding::OtherDevice;
        result.source = Source::EthernetLink;
    }
    return result;
}

QString OtherDeviceText(const MacAddress& mac, Ipv4Address ip) {
    return QStringLiteral("another device (%1) at %2").arg(mac.toText(), ip.toText());
}

QString NoEntryText(Ipv4Address ip) {
    return QStringLiteral("answering at %1, MAC not known").arg(ip.toText());
}

QString RefusalText(const Result& result, Ipv4Address ip, const MacAddress& boundMac) {
    switch (result.finding) {
    case Finding::Bound:
        return {};
    case Finding::OtherDevice:
        return QStringLiteral("Another device (%1) is at %2, not %3; nothing was written.")
            .arg(result.mac.toText(), ip.toText(), boundMac.toText());
    case Finding::NoEntry:
        return QStringLiteral("The host does not know the MAC at %1, so it cannot tell that "
                              "the device there is %2; nothing was written.")
            .arg(ip.toText(), boundMac.toText());
    }
    return {};
}

} // namespace NeighbourCheck
