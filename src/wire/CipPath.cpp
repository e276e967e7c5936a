/*
 * Converts a CipPath to logical segments and back. Writing picks the shorter form that holds the
 * value, while reading accepts either form, so a small value sent in 16-bit form is understood
 * too. Both directions keep the order class, instance, attribute.
 */
#include "CipPath.h"

#include "common/Bytes.h"

namespace {

// Either form has an even length, which lets a path's size be given in words: class 0xFF becomes
// 20 FF, class 0x100 becomes 21 00 00 01.
void appendSegment(ByteWriter& out, std::uint8_t type8, std::uint8_t type16, std::uint16_t value) {
    if (value <= 0xFF)
        out.u8(type8).u8(std::uint8_t(value));
    else
        out.u8(type16).u8(0).le16(value); // the pad byte puts the value on a word boundary
}

// Reads one logical segment of the given kind; false for any other kind or a cut segment.
bool readSegment(ByteReader& in, std::uint8_t type8, std::uint8_t type16, std::uint16_t& value) {
    const std::uint8_t type = in.u8();
    if (type == type8) {
        value = in.u8();
    } else if (type == type16) {
        in.skip(1);
        value = in.le16();
    } else {
        return false;
    }
    return in.ok();
}

} // namespace

void AppendCipPath(std::vector<std::uint8_t>& out, const CipPath& path) {
    ByteWriter w(out);
    appendSegment(w, cippath::kClass8, cippath::kClass16, path.classId);
    appendSegment(w, cippath::kInstance8, cippath::kInstance16, path.instance);
    if (path.hasAttribute)
        appendSegment(w, cippath::kAttribute8, cippath::kAttribute16, path.attribute);
}

bool ParseCipPath(const std::uint8_t* data, std::size_t length, CipPath& path) {
    ByteReader in(data, length);
    // Filled apart from the caller's path, which changes only once the whole input has been
    // accepted.
    CipPath read;
    if (!readSegment(in, cippath::kClass8, cippath::kClass16, read.classId) ||
        !readSegment(in, cippath::kInstance8, cippath::kInstance16, read.instance))
        return false;
    if (!in.atEnd()) {
        if (!readSegment(in, cippath::kAttribute8, cippath::kAttribute16, read.attribute))
            return false;
        read.hasAttribute = true;
    }
    if (!in.atEnd())
        return false;
    path = read;
    return true;
}
