#include "EipRecords.h"

#include "common/Bytes.h"

#include <algorithm>

// Both records have every field at a fixed place, so each access moves the reader or writer
// to that field first; a field that would not fit the record is never touched.

std::uint8_t EipRequestRecord::service() const {
    return ByteReader(bytes).at(kOffService).u8();
}
std::uint16_t EipRequestRecord::classId() const {
    return ByteReader(bytes).at(kOffClass).le16();
}
std::uint16_t EipRequestRecord::instance() const {
    return ByteReader(bytes).at(kOffInstance).le16();
}
std::uint16_t EipRequestRecord::attribute() const {
    return ByteReader(bytes).at(kOffAttribute).le16();
}
std::uint16_t EipRequestRecord::dataLength() const {
    return ByteReader(bytes).at(kOffDataLength).le16();
}

void EipRequestRecord::Set(std::uint8_t service, std::uint16_t classId, std::uint16_t instance,
                           std::uint16_t attribute, const std::uint8_t* data, std::uint16_t length,
                           const Ipv4Address& host) {
    bytes.fill(0);
    const std::uint16_t n = std::uint16_t(std::min<std::size_t>(length, kMaxData));
    ByteWriter w(bytes);
    w.at(kOffService).u8(service);
    w.at(kOffClass).le16(classId);
    w.at(kOffInstance).le16(instance);
    w.at(kOffAttribute).le16(attribute);
    w.at(kOffMarker).le16(0xFFFF);
    w.at(kOffZero16).le16(0);
    w.at(kOffData).bytes(data, n);
    w.at(kOffDataLength).le16(n);
    w.at(kOffZero32).le32(0);
    // Network byte order: the octets in address order, whatever the host's byte order.
    w.at(kOffHostAddress).bytes(host.octets());
}

std::uint8_t EipResponseRecord::status() const {
    return ByteReader(bytes).at(kOffStatus).u8();
}

void EipResponseRecord::setStatus(std::uint8_t status) {
    ByteWriter(bytes).at(kOffStatus).u8(status);
}

void EipResponseRecord::setMessage(const char* text) {
    // At most one byte short of the field, so that the text always ends in a zero.
    const std::size_t n = std::size_t(std::find(text, text + kMessageSize - 1, '\0') - text);
    ByteWriter(bytes)
        .at(kOffMessage)
        .bytes(reinterpret_cast<const std::uint8_t*>(text), n)
        .zeros(kMessageSize - n);
}

std::uint16_t EipResponseRecord::dataLength() const {
    return ByteReader(bytes).at(kOffDataLength).le16();
}

bool EipResponseRecord::setData(const std::uint8_t* data, std::size_t length) {
    if (length > kMaxData)
        return false;
    ByteWriter w(bytes);
    w.at(kOffData).bytes(data, length);
    w.at(kOffDataLength).le16(std::uint16_t(length));
    return true;
}
