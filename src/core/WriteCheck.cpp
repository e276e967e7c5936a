/*
 * Decides whether a write may go out by trying the stronger proof first: the MAC, and the serial
 * number only when no MAC was found. Check returns at the first proof that settles the matter.
 * SerialOnly is not yet a permission: the caller still needs the operator's agreement, for which
 * SerialQuestion gives the text.
 */
#include "WriteCheck.h"

#include "wire/DeviceIdentityText.h"

namespace WriteCheck {

namespace {
Outcome refused(const QString& reason) {
    return {Verdict::Refused, reason};
}
} // namespace

Outcome Check(const QString& neighbourTable, Ipv4Address ip, const Target& target,
              const NeighbourCheck::LinkReader& readLink, const SerialReader& readSerial) {
    // Stays empty when the target has no MAC; the refusal below uses this to choose between its
    // two texts.
    std::optional<NeighbourCheck::Result> found;
    if (target.mac) {
        found = NeighbourCheck::Confirm(neighbourTable, ip, *target.mac, readLink);
        if (found->finding == NeighbourCheck::Finding::Bound)
            return {Verdict::Confirmed, {}};
        // A different MAC ends the check here, so a matching serial number cannot overrule it.
        if (found->finding == NeighbourCheck::Finding::OtherDevice)
            return refused(NeighbourCheck::RefusalText(*found, ip, *target.mac));
    }
    // No MAC could be had: only the serial number the device gave before can say who it is.
    if (!target.serial) {
        if (found)
            return refused(NeighbourCheck::RefusalText(*found, ip, *target.mac));
        return refused(QStringLiteral("Neither the MAC nor the serial number of the device at "
                                      "%1 can be read, so it cannot tell which device is there; "
                                      "nothing was written.")
                           .arg(ip.toText()));
    }
    // A missing reader counts as a failed read. The number is read anew because another device may
    // have taken the address since target.serial was obtained.
    const std::optional<std::uint32_t> now = readSerial ? readSerial() : std::nullopt;
    if (!now)
        return refused(QStringLiteral("Neither the MAC nor the serial number of the device at "
                                      "%1 can be read now, so it cannot tell that the device "
                                      "there is %2; nothing was written.")
                           .arg(ip.toText(), DeviceIdentityText::SerialNumber(*target.serial)));
    if (*now != *target.serial)
        return refused(QStringLiteral("Another device (serial number %1) is at %2, not %3; "
                                      "nothing was written.")
                           .arg(DeviceIdentityText::SerialNumber(*now), ip.toText(),
                                DeviceIdentityText::SerialNumber(*target.serial)));
    return {Verdict::SerialOnly, {}};
}

QString SerialQuestion(Ipv4Address ip, std::uint32_t serial) {
    return QStringLiteral("The MAC of the device at %1 cannot be read. Write to the device with "
                          "serial number %2?")
        .arg(ip.toText(), DeviceIdentityText::SerialNumber(serial));
}

} // namespace WriteCheck
