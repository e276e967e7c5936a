#pragma once

#include <cstdint>

// The switches of a Modbus TCP adapter that its window shows: the values of its BOOTP and ARP
// registers as read, 1 on and 0 off (a device may hold another value).
struct ModbusDeviceSettings {
    std::uint16_t bootp = 0;
    std::uint16_t arp = 0;

    bool operator==(const ModbusDeviceSettings&) const = default;
};
