#include "IdentityItem.h"

#include "common/ByteOrder.h"

#include <algorithm>

void AppendIdentityItem(std::vector<std::uint8_t>& out, const IdentityItem& item) {
    const std::size_t nameLength = std::min(item.productName.size(), IdentityItem::kMaxNameLength);
    const std::size_t at = out.size();
    out.resize(at + IdentityItem::kFixedSize + nameLength, 0);
    std::uint8_t* p = out.data() + at;
    byteorder::writeLe16(p, item.protocolVersion);
    byteorder::writeBe16(p + 2, item.sinFamily);
    byteorder::writeBe16(p + 4, item.sinPort);
    byteorder::writeBe32(p + 6, item.sinAddress);
    // p + 10 .. p + 17: sin_zero
    byteorder::writeLe16(p + 18, item.vendorId);
    byteorder::writeLe16(p + 20, item.deviceType);
    byteorder::writeLe16(p + 22, item.productCode);
    p[24] = item.revisionMajor;
    p[25] = item.revisionMinor;
    byteorder::writeLe16(p + 26, item.status);
    byteorder::writeLe32(p + 28, item.serialNumber);
    p[32] = std::uint8_t(nameLength);
    std::copy_n(item.productName.begin(), nameLength, p + 33);
    p[33 + nameLength] = item.state;
}

bool ParseIdentityItem(const std::uint8_t* data, std::size_t length, IdentityItem& item) {
    if (data == nullptr || length < IdentityItem::kFixedSize)
        return false;
    const std::size_t nameLength = data[32];
    if (length != IdentityItem::kFixedSize + nameLength)
        return false;
    item.protocolVersion = byteorder::readLe16(data);
    item.sinFamily = byteorder::readBe16(data + 2);
    item.sinPort = byteorder::readBe16(data + 4);
    item.sinAddress = byteorder::readBe32(data + 6);
    item.vendorId = byteorder::readLe16(data + 18);
    item.deviceType = byteorder::readLe16(data + 20);
    item.productCode = byteorder::readLe16(data + 22);
    item.revisionMajor = data[24];
    item.revisionMinor = data[25];
    item.status = byteorder::readLe16(data + 26);
    item.serialNumber = byteorder::readLe32(data + 28);
    item.productName.assign(reinterpret_cast<const char*>(data + 33), nameLength);
    item.state = data[33 + nameLength];
    return true;
}
