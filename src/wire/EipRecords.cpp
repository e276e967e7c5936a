#include "EipRecords.h"

#include "common/ByteOrder.h"

#include <algorithm>
#include <cstring>

std::uint16_t EipRequestRecord::classId() const {
    return byteorder::readLe16(bytes.data() + kOffClass);
}
std::uint16_t EipRequestRecord::instance() const {
    return byteorder::readLe16(bytes.data() + kOffInstance);
}
std::uint16_t EipRequestRecord::attribute() const {
    return byteorder::readLe16(bytes.data() + kOffAttribute);
}
std::uint16_t EipRequestRecord::dataLength() const {
    return byteorder::readLe16(bytes.data() + kOffDataLength);
}

void EipRequestRecord::Set(std::uint8_t service, std::uint16_t classId, std::uint16_t instance,
                           std::uint16_t attribute, const std::uint8_t* data, std::uint16_t length,
                           std::uint32_t hostAddressNetworkOrder) {
    bytes.fill(0);
    const std::uint16_t n = std::uint16_t(std::min<std::size_t>(length, kMaxData));
    bytes[kOffService] = service;
    byteorder::writeLe16(bytes.data() + kOffClass, classId);
    byteorder::writeLe16(bytes.data() + kOffInstance, instance);
    byteorder::writeLe16(bytes.data() + kOffAttribute, attribute);
    byteorder::writeLe16(bytes.data() + kOffMarker, 0xFFFF);
    byteorder::writeLe16(bytes.data() + kOffZero16, 0);
    if (n > 0)
        std::memcpy(bytes.data() + kOffData, data, n);
    byteorder::writeLe16(bytes.data() + kOffDataLength, n);
    byteorder::writeLe32(bytes.data() + kOffZero32, 0);
    // Kept exactly as inet_addr gives it: the octets in address order.
    std::memcpy(bytes.data() + kOffHostAddress, &hostAddressNetworkOrder, 4);
}

void EipResponseRecord::setMessage(const char* text) {
    std::uint8_t* out = bytes.data() + kOffMessage;
    std::memset(out, 0, kMessageSize);
    std::strncpy(reinterpret_cast<char*>(out), text, kMessageSize - 1);
}

std::uint16_t EipResponseRecord::dataLength() const {
    return byteorder::readLe16(bytes.data() + kOffDataLength);
}

bool EipResponseRecord::setData(const std::uint8_t* data, std::size_t length) {
    if (length > kMaxData)
        return false;
    if (length > 0)
        std::memcpy(bytes.data() + kOffData, data, length);
    byteorder::writeLe16(bytes.data() + kOffDataLength, std::uint16_t(length));
    return true;
}
