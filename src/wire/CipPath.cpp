#include "CipPath.h"

#include "common/ByteOrder.h"

namespace {

void appendSegment(std::vector<std::uint8_t>& out, std::uint8_t type8, std::uint8_t type16,
                   std::uint16_t value) {
    if (value <= 0xFF) {
        out.push_back(type8);
        out.push_back(std::uint8_t(value));
        return;
    }
    out.push_back(type16);
    out.push_back(0); // pad byte, so the value sits on a word boundary
    std::uint8_t v[2];
    byteorder::writeLe16(v, value);
    out.insert(out.end(), v, v + 2);
}

// Reads one logical segment of the given kind at data[at]. Moves at past it.
bool readSegment(const std::uint8_t* data, std::size_t length, std::size_t& at, std::uint8_t type8,
                 std::uint8_t type16, std::uint16_t& value) {
    if (length - at < 2)
        return false;
    if (data[at] == type8) {
        value = data[at + 1];
        at += 2;
        return true;
    }
    if (data[at] == type16 && length - at >= 4) {
        value = byteorder::readLe16(data + at + 2);
        at += 4;
        return true;
    }
    return false;
}

} // namespace

void AppendCipPath(std::vector<std::uint8_t>& out, const CipPath& path) {
    appendSegment(out, cippath::kClass8, cippath::kClass16, path.classId);
    appendSegment(out, cippath::kInstance8, cippath::kInstance16, path.instance);
    if (path.hasAttribute)
        appendSegment(out, cippath::kAttribute8, cippath::kAttribute16, path.attribute);
}

bool ParseCipPath(const std::uint8_t* data, std::size_t length, CipPath& path) {
    if (data == nullptr)
        return false;
    std::size_t at = 0;
    CipPath read;
    if (!readSegment(data, length, at, cippath::kClass8, cippath::kClass16, read.classId) ||
        !readSegment(data, length, at, cippath::kInstance8, cippath::kInstance16, read.instance))
        return false;
    if (at < length) {
        if (!readSegment(data, length, at, cippath::kAttribute8, cippath::kAttribute16,
                         read.attribute))
            return false;
        read.hasAttribute = true;
    }
    if (at != length)
        return false;
    path = read;
    return true;
}
