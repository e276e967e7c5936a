/*
 * Writes and reads the identity item's body, and turns a parsed item into a DeviceIdentity. Writer
 * and reader walk the same sequence of fields without offsets, so a change of order or width in
 * one has to be made in the other too.
 */
#include "IdentityItem.h"

#include "common/Bytes.h"

#include <algorithm>

namespace {
constexpr std::size_t kSinZeroSize = 8; // the padding that ends a sockaddr_in
}

void AppendIdentityItem(std::vector<std::uint8_t>& out, const IdentityItem& item) {
    // The length goes out as one byte, so a name of 300 characters is cut to 255 and the byte
    // still matches what follows.
    const std::size_t nameLength = std::min(item.productName.size(), IdentityItem::kMaxNameLength);
    ByteWriter(out)
        .le16(item.protocolVersion)
        .be16(item.sinFamily)
        .be16(item.sinPort)
        .be32(item.sinAddress)
        .zeros(kSinZeroSize)
        .le16(item.vendorId)
        .le16(item.deviceType)
        .le16(item.productCode)
        .u8(item.revisionMajor)
        .u8(item.revisionMinor)
        .le16(item.status)
        .le32(item.serialNumber)
        .u8(std::uint8_t(nameLength))
        .bytes(reinterpret_cast<const std::uint8_t*>(item.productName.data()), nameLength)
        .u8(item.state);
}

bool ParseIdentityItem(const std::uint8_t* data, std::size_t length, IdentityItem& item) {
    ByteReader in(data, length);
    IdentityItem read;
    read.protocolVersion = in.le16();
    read.sinFamily = in.be16();
    read.sinPort = in.be16();
    read.sinAddress = in.be32();
    in.skip(kSinZeroSize);
    read.vendorId = in.le16();
    read.deviceType = in.le16();
    read.productCode = in.le16();
    read.revisionMajor = in.u8();
    read.revisionMinor = in.u8();
    read.status = in.le16();
    read.serialNumber = in.le32();
    // The length byte decides how much is taken: a 5-character name needs a body of 34 + 5 = 39
    // bytes, and any other size fails the check below.
    const std::span<const std::uint8_t> name = in.take(in.u8());
    read.productName.assign(name.begin(), name.end());
    read.state = in.u8();
    // The item is exactly as long as its name says: nothing may follow the state.
    if (!in.ok() || !in.atEnd())
        return false;
    item = std::move(read);
    return true;
}

// The protocol version and the socket address are not carried over; a caller that needs them must
// take them from the item.
DeviceIdentity IdentityOf(const IdentityItem& item) {
    DeviceIdentity identity;
    identity.vendorId = item.vendorId;
    identity.deviceType = item.deviceType;
    identity.productCode = item.productCode;
    identity.revision = DeviceIdentity::Revision{item.revisionMajor, item.revisionMinor};
    identity.serialNumber = item.serialNumber;
    // The size is passed along, so a zero byte inside the name does not end it.
    identity.productName =
        QString::fromLatin1(item.productName.data(), qsizetype(item.productName.size()));
    identity.status = item.status;
    identity.state = item.state;
    return identity;
}
