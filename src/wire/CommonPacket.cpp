/*
 * Reads and writes the common packet format and the SendRRData prefix in front of it. One item
 * reader serves both parsers, and AppendRrData builds on AppendCommonPacket. MakeUnconnectedRrData
 * and UnconnectedMessageOf are counterparts that wrap a CIP message in two items and take it out
 * again.
 */
#include "CommonPacket.h"

#include "common/Bytes.h"
#include "wire/EipConstants.h"

namespace {

bool readItems(ByteReader& in, std::vector<CpfItem>& items) {
    const std::uint16_t count = in.le16();
    // Checking ok() in each round ends the loop at the first cut, so a large count in a short
    // packet does not run on. Items completed before the cut stay in the list even though the
    // result is false.
    for (std::uint16_t i = 0; i < count && in.ok(); ++i) {
        CpfItem item;
        item.typeId = in.le16();
        const std::uint16_t itemLength = in.le16();
        item.data = in.takeVector(itemLength);
        if (in.ok())
            items.push_back(std::move(item));
    }
    return in.ok();
}

} // namespace

bool ParseCommonPacket(const std::uint8_t* data, std::size_t length, std::vector<CpfItem>& items,
                       std::size_t* used) {
    items.clear();
    ByteReader in(data, length);
    if (!readItems(in, items))
        return false;
    // Includes the two count bytes: items of 0 and 10 data bytes give 2 + 4 + 4 + 10 = 20.
    if (used)
        *used = in.position();
    return true;
}

void AppendCommonPacket(std::vector<std::uint8_t>& out, const std::vector<CpfItem>& items) {
    ByteWriter w(out);
    w.le16(std::uint16_t(items.size()));
    for (const CpfItem& item : items)
        w.le16(item.typeId).le16(std::uint16_t(item.data.size())).bytes(item.data);
}

bool ParseRrData(const std::uint8_t* data, std::size_t length, RrData& rr) {
    ByteReader in(data, length);
    const std::uint32_t interfaceHandle = in.le32();
    const std::uint16_t timeout = in.le16();
    if (!in.ok())
        return false;
    rr.interfaceHandle = interfaceHandle;
    rr.timeout = timeout;
    rr.items.clear();
    return readItems(in, rr.items);
}

void AppendRrData(std::vector<std::uint8_t>& out, const RrData& rr) {
    ByteWriter(out).le32(rr.interfaceHandle).le16(rr.timeout);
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
    // The size test comes first because the others index items 0 and 1.
    if (rr.items.size() != 2 || rr.items[0].typeId != eip::kItemNullAddress ||
        !rr.items[0].data.empty() || rr.items[1].typeId != eip::kItemUnconnectedData)
        return false;
    cipMessage = rr.items[1].data;
    return true;
}
