#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The common packet format: a 16-bit item count, then items of type, length and data, all
// little-endian. SendRRData puts an interface handle and a time-out in front of it.
struct CpfItem {
    std::uint16_t typeId = 0;
    std::vector<std::uint8_t> data;
};

struct RrData {
    static constexpr std::size_t kPrefixSize = 6; // interface handle (4), time-out (2)
    std::uint32_t interfaceHandle = 0;
    std::uint16_t timeout = 0;
    std::vector<CpfItem> items;
};

// Reads an item count and that many items. False when an item or its data runs past length.
// used (when given) gets the number of bytes the items took; bytes after them are left alone.
bool ParseCommonPacket(const std::uint8_t* data, std::size_t length, std::vector<CpfItem>& items,
                       std::size_t* used = nullptr);
void AppendCommonPacket(std::vector<std::uint8_t>& out, const std::vector<CpfItem>& items);

// The command data of SendRRData: interface handle, time-out, common packet.
bool ParseRrData(const std::uint8_t* data, std::size_t length, RrData& rr);
void AppendRrData(std::vector<std::uint8_t>& out, const RrData& rr);

// An unconnected explicit message: the Null Address item and the Unconnected Data item
// holding one CIP message.
RrData MakeUnconnectedRrData(const std::vector<std::uint8_t>& cipMessage,
                             std::uint16_t timeout = 0);
// Takes the CIP message out of an unconnected explicit message. False unless the items are
// exactly a Null Address item of length 0 followed by an Unconnected Data item.
bool UnconnectedMessageOf(const RrData& rr, std::vector<std::uint8_t>& cipMessage);
