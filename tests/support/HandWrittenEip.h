#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// EtherNet/IP messages written out by hand, byte by byte, so that tests check the project's
// codec and simulator against bytes that the codec did not make.
namespace handwritten {

using Bytes = std::vector<std::uint8_t>;

inline Bytes le16(unsigned v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8)};
}
inline Bytes le32(unsigned v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// command, length, session, status 0, sender context, options 0; then the data.
inline Bytes encap(unsigned command, unsigned session, const Bytes& data, const Bytes& context) {
    return cat({le16(command), le16(unsigned(data.size())), le32(session), le32(0), context,
                le32(0), data});
}

// SendRRData command data: interface handle 0, time-out 5, two items: Null Address and
// Unconnected Data with the CIP message.
inline Bytes rrData(const Bytes& cip) {
    return cat(
        {le32(0), le16(5), le16(2), le16(0), le16(0), le16(0xB2), le16(unsigned(cip.size())), cip});
}

} // namespace handwritten
