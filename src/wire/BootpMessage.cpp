/*
 * Turns the fixed 300-byte BOOTP record into values and back. Received bytes are copied into a
 * zeroed record, from which the readers take single fields by offset and VendorOption walks the
 * tagged options. The builders clear the caller's record, write the header fields by offset, then
 * move to the vendor area and append cookie, options and End in sequence. They return the length
 * to send, or 0 when the writer reports a failure.
 */
#include "BootpMessage.h"

#include "common/Bytes.h"

#include <algorithm>

namespace {

// Marks the vendor area as holding tagged options: the builders write it first, and VendorOption
// finds nothing without it.
constexpr std::uint8_t kMagicCookie[4] = {99, 130, 83, 99};
constexpr std::uint8_t kOptPad = 0;
constexpr std::uint8_t kOptSubnetMask = 1;
constexpr std::uint8_t kOptRouter = 3;
constexpr std::uint8_t kOptDnsServers = 6;
constexpr std::uint8_t kOptDomainName = 15;
constexpr std::uint8_t kOptDhcpMessageType = 53;
constexpr std::uint8_t kDhcpForceRenew = 9;
constexpr std::uint8_t kOptEnd = 255;

ByteWriter& putAddress(ByteWriter& out, Ipv4Address address) {
    return out.bytes(address.octets());
}

// Characters of a name, one byte each (the low 8 bits of the code).
ByteWriter& putLatin1(ByteWriter& out, const QString& text, int maxLength) {
    // Stops at the end of the field; a shorter text writes only its own characters, and the zeros
    // already in the record pad the rest.
    const auto n = std::min<qsizetype>(text.size(), maxLength);
    for (qsizetype i = 0; i < n; ++i)
        out.u8(std::uint8_t(text[i].unicode() & 0xFF));
    return out;
}

// op, htype and hlen of every datagram the server sends; the rest of the record is zero.
ByteWriter startReply(BootpMessage& m) {
    // The caller's record may still hold an earlier message, and the builders skip fields that are
    // to stay zero, so it is cleared first.
    m.bytes.fill(0);
    ByteWriter out(m.bytes);
    out.u8(bootp::kOpReply).u8(bootp::kHtypeEthernet).u8(bootp::kHlenEthernet);
    return out;
}

} // namespace

BootpMessage BootpMessage::FromDatagram(const void* data, std::size_t length) {
    BootpMessage m;
    ByteReader in(static_cast<const std::uint8_t*>(data), length);
    // Caps the copy at the size of the array; a longer datagram loses its tail here, a shorter one
    // leaves the zeros of the new record.
    const auto taken = in.take(std::min<std::size_t>(length, bootp::kMessageSize));
    std::copy(taken.begin(), taken.end(), m.bytes.begin());
    return m;
}

MacAddress ClientMac(const BootpMessage& message) {
    MacAddress::Octets octets{};
    // Copies as many bytes as the MAC address has, the first 6 of the 16 in chaddr.
    ByteReader(message.bytes).at(BootpMessage::kOffChaddr).copyTo(octets);
    return MacAddress(octets);
}

Ipv4Address YourAddress(const BootpMessage& message) {
    Ipv4Address::Octets octets{};
    ByteReader(message.bytes).at(BootpMessage::kOffYiaddr).copyTo(octets);
    return Ipv4Address(octets);
}

std::uint32_t TransactionId(const BootpMessage& message) {
    // The builders write xid in the same byte order, so a value read here goes back out as the
    // same four bytes.
    return ByteReader(message.bytes).at(BootpMessage::kOffXid).le32();
}

QString MacText(const BootpMessage& message) {
    return ClientMac(message).toText();
}

QString TransactionIdText(const BootpMessage& message) {
    return QString::number(TransactionId(message));
}

QString ClientAddressText(const BootpMessage& message) {
    Ipv4Address::Octets octets{};
    ByteReader(message.bytes).at(BootpMessage::kOffCiaddr).copyTo(octets);
    if (octets[0] == 0)
        return QString();
    return Ipv4Address(octets).toText();
}

std::uint32_t TransactionIdTextToValue(QStringView text) {
    constexpr std::uint64_t kMax = 0xFFFFFFFFu;
    const auto isSpace = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    qsizetype i = 0;
    while (i < text.size() && isSpace(text[i].unicode()))
        ++i;
    std::uint64_t value = 0;
    // Capping at one above the maximum in each round keeps the 64-bit product from overflowing
    // however many digits follow. "4294967296" stays at that cap and ends as 4294967295; " 12ab"
    // gives 12, and a text without digits gives 0.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(kMax + 1, value * 10 + (text[i].unicode() - u'0'));
    return std::uint32_t(std::min(value, kMax));
}

int BuildBoundReply(BootpMessage& message, Ipv4Address ip, const MacAddress& mac, Ipv4Address mask,
                    Ipv4Address gateway, std::uint32_t transactionId, const BootpServerInfo& server,
                    BootpReplyLayout layout) {
    using M = BootpMessage;
    const bool maker = layout == BootpReplyLayout::Maker;
    ByteWriter out = startReply(message);
    out.at(M::kOffXid).le32(transactionId);
    putAddress(out.at(M::kOffYiaddr), ip);
    putAddress(out.at(M::kOffSiaddr), server.m_hostIp);
    // In the other layout giaddr keeps the zeros from startReply.
    if (maker)
        putAddress(out.at(M::kOffGiaddr), gateway);
    out.at(M::kOffChaddr).bytes(mac.octets());
    putLatin1(out.at(M::kOffSname), server.m_strHostName, M::kSnameSize);

    // From here on the writes follow one another without offsets, so their order is the order on
    // the wire. At their longest, cookie, mask, router, two DNS servers, a 16-character domain
    // name and End take 4 + 6 + 6 + 10 + 18 + 1 = 45 of the 64 bytes.
    out.at(M::kOffVend).bytes(kMagicCookie);
    putAddress(out.u8(kOptSubnetMask).u8(4), mask);
    putAddress(out.u8(kOptRouter).u8(4), gateway);
    if (maker) {
        putAddress(putAddress(out.u8(kOptDnsServers).u8(8), server.m_dnsServer),
                   server.m_secondDns);
    } else {
        std::vector<Ipv4Address> servers;
        for (const Ipv4Address dns : {server.m_dnsServer, server.m_secondDns})
            if (!dns.isZero())
                servers.push_back(dns);
        // The length byte counts addresses of 4 bytes: 4 for one server, 8 for two.
        if (!servers.empty()) {
            out.u8(kOptDnsServers).u8(std::uint8_t(4 * servers.size()));
            for (const Ipv4Address dns : servers)
                putAddress(out, dns);
        }
    }
    if (!server.m_strDomainName.isEmpty()) {
        // The same n goes into the length byte and limits the text, so the two agree: a
        // 20-character name is sent as length 16 and 16 characters.
        const int n =
            int(std::min<qsizetype>(server.m_strDomainName.size(), M::kMaxDomainNameLength));
        putLatin1(out.u8(kOptDomainName).u8(std::uint8_t(n)), server.m_strDomainName, n);
    }
    out.u8(kOptEnd);
    return out.ok() ? bootp::kMessageSize : 0;
}

int BuildAssignedReply(BootpMessage& message, Ipv4Address ip, const MacAddress& mac,
                       std::uint32_t transactionId, const BootpServerInfo& server,
                       BootpReplyLayout layout) {
    return BuildBoundReply(message, ip, mac, server.m_hostMask, server.m_hostGateway, transactionId,
                           server, layout);
}

// Only chaddr names the target; xid and the address fields stay zero. The options read 53, 1, 9,
// 255, which IsResetDatagram recognises.
int BuildResetDatagram(BootpMessage& message, const MacAddress& resetMac) {
    ByteWriter out = startReply(message);
    out.at(BootpMessage::kOffChaddr).bytes(resetMac.octets());
    out.at(BootpMessage::kOffVend).bytes(kMagicCookie);
    out.u8(kOptDhcpMessageType).u8(1).u8(kDhcpForceRenew).u8(kOptEnd);
    return out.ok() ? bootp::kMessageSize : 0;
}

// Fills the header itself because startReply would set the reply op.
int BuildBootRequest(BootpMessage& message, const MacAddress& mac, std::uint32_t xid) {
    message.bytes.fill(0);
    ByteWriter out(message.bytes);
    out.u8(bootp::kOpRequest).u8(bootp::kHtypeEthernet).u8(bootp::kHlenEthernet);
    out.at(BootpMessage::kOffXid).le32(xid);
    out.at(BootpMessage::kOffChaddr).bytes(mac.octets());
    out.at(BootpMessage::kOffVend).bytes(kMagicCookie).u8(kOptEnd);
    return out.ok() ? bootp::kMessageSize : 0;
}

std::optional<std::vector<std::uint8_t>> VendorOption(const BootpMessage& message,
                                                      std::uint8_t code) {
    // Limits the walk to the vendor area's own 64 bytes.
    ByteReader vend =
        ByteReader(message.bytes).at(BootpMessage::kOffVend).sub(BootpMessage::kVendSize);
    const auto cookie = vend.take(sizeof kMagicCookie);
    if (!vend.ok() || !std::equal(cookie.begin(), cookie.end(), kMagicCookie))
        return std::nullopt;
    while (vend.has(1)) {
        const std::uint8_t c = vend.u8();
        // End and Pad are single bytes with no length after them, so both are handled before a
        // length is read. Asking for code 0 or 255 therefore finds nothing.
        if (c == kOptEnd)
            break;
        if (c == kOptPad)
            continue;
        const std::uint8_t length = vend.u8();
        const auto value = vend.take(length);
        // Checked before the code is compared, so a value that is cut short is not returned, even
        // for the option asked for.
        if (!vend.ok())
            break; // an option cut off by the end of the record
        if (c == code)
            return std::vector<std::uint8_t>(value.begin(), value.end());
    }
    return std::nullopt;
}

bool IsResetDatagram(const BootpMessage& message) {
    if (message.op() != bootp::kOpReply)
        return false;
    const auto type = VendorOption(message, kOptDhcpMessageType);
    // An option 53 of any other length does not count, even if it starts with 9.
    return type && type->size() == 1 && (*type)[0] == kDhcpForceRenew;
}
