#pragma once

#include "common/MacAddress.h"

#include <QString>

#include <cstdint>
#include <optional>

// Who a device says it is, read once and passed on as it is: from a ListIdentity answer, from
// the Identity object over an explicit request, or from the Modbus register map. Each reading
// fills what it learns and leaves the rest as it is; DeviceIdentityText makes the texts.
struct DeviceIdentity {
    struct Revision {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
        bool operator==(const Revision&) const = default;
    };

    std::uint16_t vendorId = 0;
    std::uint16_t deviceType = 0;
    std::uint16_t productCode = 0;
    std::optional<Revision> revision; // none until a reading gave it
    std::uint32_t serialNumber = 0;
    QString productName; // empty when the device gave none
    std::uint16_t status = 0;
    std::uint8_t state = 0;
    // The firmware's release date as the device's protocol writes it: " (12/25/2008)" over
    // EtherNet/IP, "(12/25/2008)" over Modbus TCP; empty until read.
    QString releaseDate;
    // From the host's neighbour table; none when the host does not know it.
    std::optional<MacAddress> mac;

    bool operator==(const DeviceIdentity&) const = default;
};
