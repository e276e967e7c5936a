#include "NeighbourCheck.h"

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "net/CDeviceDiscovery.h"

namespace NeighbourCheck {

Result Look(const QString& tablePath, const QString& ip, const QString& boundMac) {
    Result result;
    const auto held = NeighbourMac(tablePath, Ipv4Address::FromLenientText(ip));
    if (!held) {
        result.finding = Finding::NoEntry;
    } else {
        result.strMac = held->toText();
        result.finding =
            *held == MacAddress::FromLenientText(boundMac) ? Finding::Bound : Finding::OtherDevice;
    }
    return result;
}

QString OtherDeviceText(const QString& mac, const QString& ip) {
    return QStringLiteral("another device (%1) at %2").arg(mac, ip);
}

QString NoEntryText(const QString& ip) {
    return QStringLiteral("answering at %1, MAC not known").arg(ip);
}

QString RefusalText(const Result& result, const QString& ip, const QString& boundMac) {
    switch (result.finding) {
    case Finding::Bound:
        return {};
    case Finding::OtherDevice:
        return QStringLiteral("Another device (%1) is at %2, not %3; nothing was written.")
            .arg(result.strMac, ip, boundMac);
    case Finding::NoEntry:
        return QStringLiteral("The host does not know the MAC at %1, so it cannot tell that "
                              "the device there is %2; nothing was written.")
            .arg(ip, boundMac);
    }
    return {};
}

} // namespace NeighbourCheck
