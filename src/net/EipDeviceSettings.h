#pragma once

#include "wire/EipConstants.h"

#include <cstdint>

// The switches of an EtherNet/IP adapter that its window shows, as read from the device.
struct EipDeviceSettings {
    // How the device gets its address, the low four bits of the TCP/IP Interface object's
    // Configuration Control: 0 static, 1 BOOTP, 2 DHCP.
    std::uint8_t configMethod = 0;
    bool runIdleInput = false;
    bool runIdleOutput = false;

    bool Bootp() const { return configMethod == eip::kConfigMethodBootp; }
    bool operator==(const EipDeviceSettings&) const = default;
};
