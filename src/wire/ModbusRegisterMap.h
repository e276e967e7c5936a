#pragma once

#include "common/Ports.h"

#include <cstdint>

// The maker's Modbus TCP register map, as the device serves it and the program reads it.
// Everything is read with function 4 (input registers) as one register file; the two
// switches are written with function 16 (the function codes are in ModbusFrames.h).
namespace modbus {

inline constexpr std::uint16_t kTcpPort = ports::kModbusTcp;

// High byte major, low byte minor.
inline constexpr std::uint16_t REG_FIRMWARE_REVISION = 0x1003;
// 0x1005 holds the name's length in characters; 0x1006 to 0x1015 its characters, two per
// register, the first in the high byte. Read as one block of 17 registers.
inline constexpr std::uint16_t REG_ADAPTER_NAME = 0x1005;
inline constexpr std::uint16_t kAdapterNameRegisters = 17;
inline constexpr std::uint16_t kAdapterNameBytes = 32;
// Two registers, 0xMMDD and 0xYYYY with the digits as hexadecimal digits. They lie inside the
// name block (name bytes 20 to 23), so a name longer than 20 characters shares them.
inline constexpr std::uint16_t REG_RELEASE_DATE = 0x1010;
inline constexpr std::uint16_t kReleaseDateRegisters = 2;
// 1 on, 0 off; written with function 16, read back with function 4.
inline constexpr std::uint16_t REG_BOOTP_ENABLE = 0x1045;
inline constexpr std::uint16_t REG_ARP_ENABLE = 0x1046;

} // namespace modbus
