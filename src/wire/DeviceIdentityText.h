#pragma once

#include "wire/DeviceIdentity.h"

#include <QString>

#include <cstdint>

// The one place where a device's identity becomes text, so that every window, list and file
// shows the same device the same way, whichever protocol read it.
namespace DeviceIdentityText {

// The major number, a dot and the minor number in three digits: "1.005". A ListIdentity
// answer, the Identity object and the Modbus register all carry the two bytes; with one text
// no window shows "1.5" where another shows "1.005" for the same firmware.
QString Revision(const DeviceIdentity::Revision& revision);
// The same, or an empty text while the revision is not known.
QString Revision(const DeviceIdentity& identity);
// Eight upper-case hex digits: "0x57000001".
QString SerialNumber(const DeviceIdentity& identity);
// The same for a serial number read on its own, e.g. the Identity object's attribute.
QString SerialNumber(std::uint32_t serial);
// Four upper-case hex digits: "0x0030".
QString Status(const DeviceIdentity& identity);
// Who a device is by its vendor and product name: vendor 1, "OpENer PC"; the name only when
// the device gave one.
QString Who(const DeviceIdentity& identity);
// "02-54-57-00-00-01", or an empty text while the MAC is not known.
QString Mac(const DeviceIdentity& identity);

} // namespace DeviceIdentityText
