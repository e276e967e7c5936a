/*
 * Formats the fields of a DeviceIdentity as text, with the overloads for a whole identity passing
 * on to those for a single value. Optional fields that hold no value give an empty text.
 */
#include "DeviceIdentityText.h"

namespace DeviceIdentityText {

namespace {

// The prefix is added after the upper-casing, so its x stays small: 0x30 with 4 digits gives
// "0x0030". Padding never shortens, so a longer value keeps all its digits.
QString hex(unsigned value, int digits) {
    return QStringLiteral("0x") +
           QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

} // namespace

QString Revision(const DeviceIdentity::Revision& revision) {
    return QStringLiteral("%1.%2").arg(revision.major).arg(revision.minor, 3, 10, QLatin1Char('0'));
}

QString Revision(const DeviceIdentity& identity) {
    return identity.revision ? Revision(*identity.revision) : QString();
}

QString SerialNumber(const DeviceIdentity& identity) {
    return SerialNumber(identity.serialNumber);
}

QString SerialNumber(std::uint32_t serial) {
    return hex(serial, 8);
}

QString Status(const DeviceIdentity& identity) {
    return hex(identity.status, 4);
}

QString Who(const DeviceIdentity& identity) {
    QString who = QStringLiteral("vendor %1").arg(identity.vendorId);
    if (!identity.productName.isEmpty())
        who += QStringLiteral(", \"%1\"").arg(identity.productName);
    return who;
}

QString Mac(const DeviceIdentity& identity) {
    return identity.mac ? identity.mac->toText() : QString();
}

} // namespace DeviceIdentityText
