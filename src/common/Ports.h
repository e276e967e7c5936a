#pragma once

#include <cstdint>

// The well-known ports of the three protocols, for the program and the simulator alike.
namespace ports {
inline constexpr std::uint16_t kBootpServer = 67;
inline constexpr std::uint16_t kBootpClient = 68;
inline constexpr std::uint16_t kEtherNetIp = 44818;
inline constexpr std::uint16_t kModbusTcp = 502;
} // namespace ports
