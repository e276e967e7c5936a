#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "core/NeighbourCheck.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Whether a write may go to the device at an address: the device a window or a command means
// is named by its MAC, or, where no MAC can be had (a Modbus device behind a router, an
// EtherNet/IP device whose Ethernet Link object is not read), by the serial number it gave
// when the window opened. The MAC is proved through NeighbourCheck::Confirm; the serial
// number is read again right before the write, and since a serial number can be mistaken,
// the operator is asked to agree to it (SerialOnly).
namespace WriteCheck {

// The device a write means.
struct Target {
    std::optional<MacAddress> mac;
    std::optional<std::uint32_t> serial;
};

enum class Verdict {
    Confirmed,  // the MAC at the address is the target's
    SerialOnly, // no MAC could be had, but the serial number read now is the target's
    Refused,    // another device is there, or nothing proves which one is
};

struct Outcome {
    Verdict verdict = Verdict::Refused;
    QString reason; // why not, for Refused; empty otherwise
};

// The device's serial number as read now; nothing when it cannot be read.
using SerialReader = std::function<std::optional<std::uint32_t>()>;

// neighbourTable: the host's neighbour table (/proc/net/arp's form); readLink: the device's
// own MAC over its protocol, where it gives one.
Outcome Check(const QString& neighbourTable, Ipv4Address ip, const Target& target,
              const NeighbourCheck::LinkReader& readLink, const SerialReader& readSerial);

// The operator's confirmation where the MAC cannot be read.
QString SerialQuestion(Ipv4Address ip, std::uint32_t serial);

} // namespace WriteCheck
