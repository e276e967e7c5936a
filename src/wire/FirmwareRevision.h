#pragma once

#include <QString>

#include <cstdint>

// A device's firmware revision as every window, list and file shows it: the major number,
// a dot and the minor number in three digits ("1.005"), whichever protocol read it. A
// ListIdentity answer, the Identity object and the Modbus register all carry the two bytes;
// with one text no window shows "1.5" where another shows "1.005" for the same firmware.
namespace firmwarerevision {

QString Text(std::uint8_t major, std::uint8_t minor);

} // namespace firmwarerevision
