/*
 * Builds and reads BOOTP messages in a fixed-size byte buffer, and converts between the texts the
 * program uses for addresses and the bytes on the wire. The builders clear the whole buffer first,
 * fill the header fields, and then write the vendor area as a magic cookie, options and an end
 * mark; VendorOption walks that same layout when reading. The text converters report no errors:
 * unreadable input becomes some byte value, often zero, so callers that need valid text must check
 * it beforehand. Transaction ids are read and written as little-endian numbers throughout, which
 * brings a client's four bytes back unchanged.
 */
#include "BootpMessage.h"

#include "common/ByteOrder.h"
#include "devices/HostNetworkParams.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kMagicCookie[4] = {99, 130, 83, 99};
constexpr std::uint8_t kOptSubnetMask = 1;
constexpr std::uint8_t kOptRouter = 3;
constexpr std::uint8_t kOptDnsServers = 6;
constexpr std::uint8_t kOptDomainName = 15;
constexpr std::uint8_t kOptDhcpMessageType = 53;
constexpr std::uint8_t kDhcpForceRenew = 9;
constexpr std::uint8_t kOptEnd = 255;

bool isCSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// One part of a dotted address, read like C's atoi: white space, a sign, digits. Only the low
// 8 bits are kept, so the arithmetic wraps instead of overflowing.
std::uint8_t addressPartToByte(QStringView part) {
    // Reading stops at the first character that does not fit, so "12ab" gives 12 and an empty part
    // gives 0. "300" gives 44 (300 - 256), and "-1" gives 255.
    qsizetype i = 0;
    while (i < part.size() && isCSpace(part[i].unicode()))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == u'+' || part[i] == u'-')) {
        negative = part[i] == u'-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < part.size() && isDigit(part[i].unicode()); ++i)
        value = value * 10u + std::uint32_t(part[i].unicode() - u'0');
    if (negative)
        value = 0u - value;
    return std::uint8_t(value);
}

// Writes four bytes at offset without a bounds check; the caller must leave room for them.
void putAddress(BootpMessage& m, int offset, QStringView text) {
    const auto b = AddressTextToBytes(text);
    std::memcpy(m.bytes.data() + offset, b.data(), b.size());
}

// Characters of a name, one byte each (the low 8 bits of the code).
void putLatin1(BootpMessage& m, int offset, QStringView text, int maxLength) {
    // A longer text is cut, and a shorter one leaves the rest of the field as it was, which is
    // zero after the fill in buildReply.
    const auto n = std::min<qsizetype>(text.size(), maxLength);
    for (qsizetype i = 0; i < n; ++i)
        m.bytes[offset + i] = std::uint8_t(text[i].unicode() & 0xFF);
}

char hexDigit(unsigned v) {
    return "0123456789ABCDEF"[v & 0xF];
}

// The part of both replies that does not depend on where mask and gateway come from.
int buildReply(BootpMessage& m, QStringView ip, QStringView mac, QStringView mask,
               QStringView gateway, QStringView transactionId, const HostNetworkParams& host) {
    m.bytes.fill(0);
    m.bytes[BootpMessage::kOffOp] = bootp::kOpReply;
    m.bytes[BootpMessage::kOffHtype] = bootp::kHtypeEthernet;
    m.bytes[BootpMessage::kOffHlen] = bootp::kHlenEthernet;
    // The text is the decimal number TransactionIdText made. Bytes 01 02 03 04 were read as
    // 67305985 and are written back as 01 02 03 04, so the client recognises its own request.
    byteorder::writeLe32(m.bytes.data() + BootpMessage::kOffXid,
                         TransactionIdTextToValue(transactionId));
    putAddress(m, BootpMessage::kOffYiaddr, ip);
    putAddress(m, BootpMessage::kOffSiaddr, host.m_strHostIp);
    putAddress(m, BootpMessage::kOffGiaddr, gateway);
    const auto hw = MacTextToBytes(mac);
    std::memcpy(m.bytes.data() + BootpMessage::kOffChaddr, hw.data(), hw.size());
    putLatin1(m, BootpMessage::kOffSname, host.m_strHostName, BootpMessage::kSnameSize);

    // From here p is the next free byte. Cookie, mask, router and DNS options take 4 + 6 + 6 + 10
    // = 26 bytes; a domain name of n bytes adds 2 + n, and the end mark needs one more. A new
    // option, or a larger kMaxDomainNameLength, must still fit in the vendor area.
    int p = BootpMessage::kOffVend;
    std::memcpy(m.bytes.data() + p, kMagicCookie, sizeof kMagicCookie);
    p += 4;
    m.bytes[p++] = kOptSubnetMask;
    m.bytes[p++] = 4;
    putAddress(m, p, mask);
    p += 4;
    m.bytes[p++] = kOptRouter;
    m.bytes[p++] = 4;
    putAddress(m, p, gateway);
    p += 4;
    m.bytes[p++] = kOptDnsServers;
    // One option carries both servers, hence a length of 8 for two addresses.
    m.bytes[p++] = 8;
    putAddress(m, p, host.m_strDnsServer);
    p += 4;
    putAddress(m, p, host.m_strSecondDns);
    p += 4;
    if (!host.m_strDomainName.isEmpty()) {
        // The same n is used for the length byte, the copy and the step of p; if they differed, a
        // reader would look for the next option in the wrong place.
        const int n = int(std::min<qsizetype>(host.m_strDomainName.size(),
                                              HostNetworkParams::kMaxDomainNameLength));
        m.bytes[p++] = kOptDomainName;
        m.bytes[p++] = std::uint8_t(n);
        putLatin1(m, p, host.m_strDomainName, n);
        p += n;
    }
    m.bytes[p] = kOptEnd;
    return bootp::kMessageSize;
}

} // namespace

BootpMessage BootpMessage::FromDatagram(const void* data, std::size_t length) {
    BootpMessage m;
    const std::size_t n = std::min<std::size_t>(length, bootp::kMessageSize);
    // Skips the copy for an empty datagram, whose data may be null; memcpy must not be given a
    // null pointer even for zero bytes.
    if (n > 0)
        std::memcpy(m.bytes.data(), data, n);
    return m;
}

QString MacText(const BootpMessage& message) {
    // Six pairs and five dashes make 17 characters. There is no closing zero, so the length is
    // passed on explicitly.
    char text[17];
    for (int i = 0; i < 6; ++i) {
        const unsigned b = message.bytes[BootpMessage::kOffChaddr + i];
        text[i * 3] = hexDigit(b >> 4);
        text[i * 3 + 1] = hexDigit(b);
        if (i < 5)
            text[i * 3 + 2] = '-';
    }
    return QString::fromLatin1(text, 17);
}

QString TransactionIdText(const BootpMessage& message) {
    return QString::number(byteorder::readLe32(message.bytes.data() + BootpMessage::kOffXid));
}

QString ClientAddressText(const BootpMessage& message) {
    const std::uint8_t* a = message.bytes.data() + BootpMessage::kOffCiaddr;
    // A first byte of 0 counts as no address and gives a null string, whatever the other three
    // bytes hold.
    if (a[0] == 0)
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

std::array<std::uint8_t, 4> AddressTextToBytes(QStringView text) {
    std::array<std::uint8_t, 4> out{};
    qsizetype start = 0;
    for (int part = 0; part < 4; ++part) {
        const qsizetype dot = text.indexOf(u'.', start);
        const qsizetype end = dot < 0 ? text.size() : dot;
        out[part] = addressPartToByte(text.sliced(start, end - start));
        if (dot < 0)
            break;
        start = dot + 1;
    }
    return out;
}

// Works from the last digit to the first. A character that is no hex digit counts as 0 but keeps
// its place: "1A" gives 10 + 16 = 26, "1G" gives 16. Of a longer text only the last two places
// matter, as the low 8 bits are kept.
std::uint8_t HexTextToByte(QStringView text) {
    std::uint32_t value = 0;
    std::uint32_t weight = 1;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const char16_t c = text[i].toUpper().unicode();
        std::uint32_t digit = 0;
        if (c >= u'1' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        value += digit * weight;
        weight *= 16;
    }
    return std::uint8_t(value);
}

// Splits at dashes only, into at most six parts; absent parts stay 0.
std::array<std::uint8_t, 6> MacTextToBytes(QStringView text) {
    std::array<std::uint8_t, 6> out{};
    qsizetype start = 0;
    for (int part = 0; part < 6; ++part) {
        const qsizetype dash = text.indexOf(u'-', start);
        const qsizetype end = dash < 0 ? text.size() : dash;
        out[part] = HexTextToByte(text.sliced(start, end - start));
        if (dash < 0)
            break;
        start = dash + 1;
    }
    return out;
}

std::uint32_t TransactionIdTextToValue(QStringView text) {
    constexpr std::uint64_t kMax = 0xFFFFFFFFu;
    qsizetype i = 0;
    while (i < text.size() && isCSpace(text[i].unicode()))
        ++i;
    std::uint64_t value = 0;
    // Capping at kMax + 1 in every round keeps value * 10 far inside 64 bits however many digits
    // follow. A number too large ends as 4294967295 instead of wrapping. No sign is read, so "-5"
    // gives 0.
    for (; i < text.size() && isDigit(text[i].unicode()); ++i)
        value = std::min(kMax + 1, value * 10 + (text[i].unicode() - u'0'));
    return std::uint32_t(std::min(value, kMax));
}

int BuildBoundReply(BootpMessage& message, QStringView ip, QStringView mac, QStringView mask,
                    QStringView gateway, QStringView transactionId, const HostNetworkParams& host) {
    return buildReply(message, ip, mac, mask, gateway, transactionId, host);
}

// Takes mask and gateway from the host's own network, where BuildBoundReply gets them from its
// caller.
int BuildAssignedReply(BootpMessage& message, QStringView ip, QStringView mac,
                       QStringView transactionId, const HostNetworkParams& host) {
    return buildReply(message, ip, mac, host.m_strHostMask, host.m_strHostGateway, transactionId,
                      host);
}

int BuildResetDatagram(BootpMessage& message, QStringView resetMac) {
    message.bytes.fill(0);
    message.bytes[BootpMessage::kOffOp] = bootp::kOpReply;
    message.bytes[BootpMessage::kOffHtype] = bootp::kHtypeEthernet;
    message.bytes[BootpMessage::kOffHlen] = bootp::kHlenEthernet;
    for (int i = 0; i < 6; ++i) {
        // Here the MAC is plain hex digits without dashes, two per byte. The size test keeps
        // sliced inside the text: "001D9" gives 00, 1D, 09 and then zeros.
        const qsizetype from = 2 * i;
        const QStringView pair =
            from < resetMac.size()
                ? resetMac.sliced(from, std::min<qsizetype>(2, resetMac.size() - from))
                : QStringView();
        message.bytes[BootpMessage::kOffChaddr + i] = HexTextToByte(pair);
    }
    int p = BootpMessage::kOffVend;
    std::memcpy(message.bytes.data() + p, kMagicCookie, sizeof kMagicCookie);
    p += 4;
    // This single option is what IsResetDatagram looks for, so the two must change together.
    message.bytes[p++] = kOptDhcpMessageType;
    message.bytes[p++] = 1;
    message.bytes[p++] = kDhcpForceRenew;
    message.bytes[p] = kOptEnd;
    return bootp::kMessageSize;
}

int BuildBootRequest(BootpMessage& message, const std::array<std::uint8_t, 6>& mac,
                     std::uint32_t xid) {
    message.bytes.fill(0);
    message.bytes[BootpMessage::kOffOp] = bootp::kOpRequest;
    message.bytes[BootpMessage::kOffHtype] = bootp::kHtypeEthernet;
    message.bytes[BootpMessage::kOffHlen] = bootp::kHlenEthernet;
    byteorder::writeLe32(message.bytes.data() + BootpMessage::kOffXid, xid);
    std::memcpy(message.bytes.data() + BootpMessage::kOffChaddr, mac.data(), mac.size());
    std::memcpy(message.bytes.data() + BootpMessage::kOffVend, kMagicCookie, sizeof kMagicCookie);
    message.bytes[BootpMessage::kOffVend + 4] = kOptEnd;
    return bootp::kMessageSize;
}

// Returns the data of the first option with this code. An option of length 0 gives an empty
// vector, which is different from nullopt for one not found. Codes 0 and 255 are never found,
// being pad and end mark.
std::optional<std::vector<std::uint8_t>> VendorOption(const BootpMessage& message,
                                                      std::uint8_t code) {
    const std::uint8_t* vend = message.bytes.data() + BootpMessage::kOffVend;
    if (std::memcmp(vend, kMagicCookie, sizeof kMagicCookie) != 0)
        return std::nullopt;
    std::size_t at = sizeof kMagicCookie;
    const std::size_t end = BootpMessage::kVendSize;
    while (at < end) {
        const std::uint8_t c = vend[at];
        if (c == kOptEnd)
            break;
        if (c == 0) { // pad
            ++at;
            continue;
        }
        // Code and length byte must both be there before the length is read; this also keeps the
        // subtraction below from wrapping.
        if (end - at < 2)
            break;
        const std::size_t length = vend[at + 1];
        // An option that claims more than is left ends the search. With 10 bytes left, a length of
        // 8 just fits and 9 does not.
        if (end - at - 2 < length)
            break;
        if (c == code)
            return std::vector<std::uint8_t>(vend + at + 2, vend + at + 2 + length);
        at += 2 + length;
    }
    return std::nullopt;
}

bool IsResetDatagram(const BootpMessage& message) {
    // Requests are ruled out first; a reply then needs a message type of exactly one byte with the
    // force-renew value.
    if (message.op() != bootp::kOpReply)
        return false;
    const auto type = VendorOption(message, kOptDhcpMessageType);
    return type && type->size() == 1 && (*type)[0] == kDhcpForceRenew;
}
