#pragma once

#include <QString>

#include <cstdint>

// A device's firmware revision as every window, list and file shows it: the major number,
// a dot and the minor number in three digits ("1.005"), whichever protocol read it. A
// ListIdentity answer, the Identity object and the Modbus register all carry the two bytes;
// one text keeps "1.5" from one window and "1.005" from another for the same firmware.
namespace firmwarerevision {

QString Text(std::uint8_t major, std::uint8_t minor);

} // namespace firmwarerevision
