#include "CommonPacket.h"

#include "common/ByteOrder.h"
#include "wire/EipConstants.h"

bool ParseCommonPacket(const std::uint8_t* data, std::size_t length, std::vector<CpfItem>& items,
                       std::size_t* used) {
    items.clear();
    if (data == nullptr || length < 2)
        return false;
    const std::uint16_t count = byteorder::readLe16(data);
    std::size_t at = 2;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (length - at < 4)
            return false;
        CpfItem item;
        item.typeId = byteorder::readLe16(data + at);
        const std::uint16_t itemLength = byteorder::readLe16(data + at + 2);
        at += 4;
        if (length - at < itemLength)
            return false;
        item.data.assign(data + at, data + at + itemLength);
        at += itemLength;
        items.push_back(std::move(item));
    }
    if (used)
        *used = at;
    return true;
}

void AppendCommonPacket(std::vector<std::uint8_t>& out, const std::vector<CpfItem>& items) {
    std::uint8_t word[2];
    byteorder::writeLe16(word, std::uint16_t(items.size()));
    out.insert(out.end(), word, word + 2);
    for (const CpfItem& item : items) {
        byteorder::writeLe16(word, item.typeId);
        out.insert(out.end(), word, word + 2);
        byteorder::writeLe16(word, std::uint16_t(item.data.size()));
        out.insert(out.end(), word, word + 2);
        out.insert(out.end(), item.data.begin(), item.data.end());
    }
}

bool ParseRrData(const std::uint8_t* data, std::size_t length, RrData& rr) {
    if (data == nullptr || length < RrData::kPrefixSize)
        return false;
    rr.interfaceHandle = byteorder::readLe32(data);
    rr.timeout = byteorder::readLe16(data + 4);
    return ParseCommonPacket(data + RrData::kPrefixSize, length - RrData::kPrefixSize, rr.items);
}

void AppendRrData(std::vector<std::uint8_t>& out, const RrData& rr) {
    std::uint8_t prefix[RrData::kPrefixSize];
    byteorder::writeLe32(prefix, rr.interfaceHandle);
    byteorder::writeLe16(prefix + 4, rr.timeout);
    out.insert(out.end(), prefix, prefix + RrData::kPrefixSize);
    AppendCommonPacket(out, rr.items);
}

RrData MakeUnconnectedRrData(const std::vector<std::uint8_t>& cipMessage, std::uint16_t timeout) {
    RrData rr;
    rr.timeout = timeout;
    rr.items.push_back({eip::kItemNullAddress, {}});
    rr.items.push_back({eip::kItemUnconnectedData, cipMessage});
    return rr;
}

bool UnconnectedMessageOf(const RrData& rr, std::vector<std::uint8_t>& cipMessage) {
    if (rr.items.size() != 2 || rr.items[0].typeId != eip::kItemNullAddress ||
        !rr.items[0].data.empty() || rr.items[1].typeId != eip::kItemUnconnectedData)
        return false;
    cipMessage = rr.items[1].data;
    return true;
}
