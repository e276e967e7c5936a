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

// A ListIdentity identity item: protocol version 1, sockaddr 127.0.0.1:44818, vendor 9,
// device type 0x0C, product 3, revision 2.1, status 0, the serial number, the name, state 3.
inline Bytes identityItem(const Bytes& name, unsigned serial) {
    return cat({le16(1),
                {0, 2},
                {0xAF, 0x12},
                {127, 0, 0, 1},
                Bytes(8, 0),
                le16(9),
                le16(0x0C),
                le16(3),
                {2, 1},
                le16(0),
                le32(serial),
                {std::uint8_t(name.size())},
                name,
                {3}});
}

// A whole ListIdentity answer with that one item.
inline Bytes listIdentityAnswer(const Bytes& item, const Bytes& context) {
    return encap(0x63, 0, cat({le16(1), le16(0x0C), le16(unsigned(item.size())), item}), context);
}

} // namespace handwritten
