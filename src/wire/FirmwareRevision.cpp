/*
 * Zero-pads the minor number to three digits: 12 and 34 give "12.034".
 */
#include "FirmwareRevision.h"

namespace firmwarerevision {

QString Text(std::uint8_t major, std::uint8_t minor) {
    return QStringLiteral("%1.%2").arg(major).arg(minor, 3, 10, QLatin1Char('0'));
}

} // namespace firmwarerevision
