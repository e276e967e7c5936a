#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A request path of logical segments: class, instance and, for the attribute services, an
// attribute. Each segment is written in its 8-bit form when the value fits a byte and in its
// 16-bit form (with a pad byte) otherwise.
struct CipPath {
    std::uint16_t classId = 0;
    std::uint16_t instance = 0;
    bool hasAttribute = false;
    std::uint16_t attribute = 0;

    bool operator==(const CipPath&) const = default;
};

namespace cippath {
inline constexpr std::uint8_t kClass8 = 0x20;
inline constexpr std::uint8_t kClass16 = 0x21;
inline constexpr std::uint8_t kInstance8 = 0x24;
inline constexpr std::uint8_t kInstance16 = 0x25;
inline constexpr std::uint8_t kAttribute8 = 0x30;
inline constexpr std::uint8_t kAttribute16 = 0x31;
} // namespace cippath

// Appends the path's segments (always an even number of bytes).
void AppendCipPath(std::vector<std::uint8_t>& out, const CipPath& path);

// Reads a path of exactly length bytes: a class segment, an instance segment and at most one
// attribute segment, in that order. False for anything else, a cut segment included.
bool ParseCipPath(const std::uint8_t* data, std::size_t length, CipPath& path);
