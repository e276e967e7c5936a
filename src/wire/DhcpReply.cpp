/*
 * Builds a DHCP reply in a fixed buffer from the received request and the values chosen for the
 * answer. Build copies the fields that tie the reply to its request, then writes the cookie and
 * the options one after another, and a NAK gets only the message type and server identifier.
 * putOption decides for each code whether there is a value to send, and Build decides the order
 * and prevents repeats. The relay and client addresses are read straight from the request's fixed
 * fields.
 */
#include "DhcpReply.h"

#include "common/Bytes.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kMagicCookie[4] = {99, 130, 83, 99};
// The server's name in sname is a C string: one byte of the 64 is kept for its end.
constexpr int kMaxSnameText = BootpMessage::kSnameSize - 1;
constexpr int kMaxOptionLength = 255;
constexpr std::uint16_t kBroadcastFlag = 0x8000;

// The options every reply but a NAK carries when it has them, in this order unless the
// request's option 55 orders them.
constexpr std::uint8_t kAlwaysCarried[] = {dhcp::kOptLeaseTime, dhcp::kOptSubnetMask,
                                           dhcp::kOptRouter, dhcp::kOptDnsServers,
                                           dhcp::kOptDomainName};

// The caller must keep n within the text's length, as it is used as an index without a check; both
// callers take a minimum with size().
ByteWriter& putLatin1(ByteWriter& out, const QString& text, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i)
        out.u8(std::uint8_t(text[i].unicode() & 0xFF));
    return out;
}

ByteWriter& putAddressOption(ByteWriter& out, std::uint8_t code, Ipv4Address address) {
    return out.u8(code).u8(4).bytes(address.octets());
}

ByteWriter& putSecondsOption(ByteWriter& out, std::uint8_t code, std::uint32_t seconds) {
    return out.u8(code).u8(4).be32(seconds);
}

Ipv4Address addressAt(const BootpMessage& message, int offset) {
    Ipv4Address::Octets octets{};
    ByteReader(message.bytes).at(std::size_t(offset)).copyTo(octets);
    return Ipv4Address(octets);
}

// Writes the option with this code when the reply has a value for it; false when it has
// none.
bool putOption(ByteWriter& out, std::uint8_t code, const DhcpReplyFields& f,
               Ipv4Address clientAddress) {
    // An infinite lease has no renewal or rebinding time; without this test, half of 0xFFFFFFFF
    // would go out as if it were a real one.
    const bool finiteLease = f.m_bLease && f.m_nLeaseSeconds != dhcp::kInfiniteLease;
    switch (code) {
    case dhcp::kOptLeaseTime:
        if (!f.m_bLease)
            return false;
        putSecondsOption(out, code, f.m_nLeaseSeconds);
        return true;
    case dhcp::kOptRenewalTime:
        if (!finiteLease)
            return false;
        putSecondsOption(out, code, f.m_nLeaseSeconds / 2);
        return true;
    case dhcp::kOptRebindingTime:
        if (!finiteLease)
            return false;
        // The product needs 64 bits, as seconds * 7 no longer fits 32 bits from 613566757 on. A
        // lease of 3600 gives 3150 here and 1800 for the renewal time.
        putSecondsOption(out, code, std::uint32_t(std::uint64_t(f.m_nLeaseSeconds) * 7 / 8));
        return true;
    case dhcp::kOptSubnetMask:
        putAddressOption(out, code, f.m_mask);
        return true;
    case dhcp::kOptRouter:
        if (f.m_router.isZero())
            return false;
        putAddressOption(out, code, f.m_router);
        return true;
    case dhcp::kOptBroadcastAddress:
        if (clientAddress.isZero())
            return false;
        putAddressOption(out, code,
                         Ipv4Address::FromValue(clientAddress.value() | ~f.m_mask.value()));
        return true;
    case dhcp::kOptDnsServers: {
        // Either server may be set alone, so the length is 4 or 8 and a zero address takes no
        // room.
        const int count = int(!f.m_dnsServer.isZero()) + int(!f.m_secondDns.isZero());
        if (count == 0)
            return false;
        out.u8(code).u8(std::uint8_t(4 * count));
        for (Ipv4Address dns : {f.m_dnsServer, f.m_secondDns})
            if (!dns.isZero())
                out.bytes(dns.octets());
        return true;
    }
    case dhcp::kOptDomainName: {
        if (f.m_strDomainName.isEmpty())
            return false;
        const qsizetype n = std::min<qsizetype>(f.m_strDomainName.size(), kMaxOptionLength);
        putLatin1(out.u8(code).u8(std::uint8_t(n)), f.m_strDomainName, n);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

std::size_t DhcpReply::Build(const BootpMessage& request, const DhcpReplyFields& f) {
    using M = BootpMessage;
    // Fields not written below go out as zero, among them the client address in anything but an
    // ACK, and nothing of an earlier reply remains. The zeros also end the server name and serve
    // as padding.
    m_bytes.fill(0);
    m_nSize = 0;
    ByteReader in(request.bytes);
    ByteWriter out(m_bytes);
    const Ipv4Address relay = RelayAddress(request);
    const bool nak = f.m_nType == dhcp::kNak;
    const bool ack = f.m_nType == dhcp::kAck;

    out.u8(bootp::kOpReply).u8(bootp::kHtypeEthernet).u8(bootp::kHlenEthernet);
    out.u8(relay.isZero() ? 0 : in.at(M::kOffHops).u8());
    out.at(M::kOffXid).bytes(in.at(M::kOffXid).take(4));
    // A relay hands a NAK on by broadcast: the client may no longer use its address.
    const std::uint16_t flags = in.at(M::kOffFlags).be16();
    out.at(M::kOffFlags).be16(nak && !relay.isZero() ? flags | kBroadcastFlag : flags);
    if (ack)
        out.at(M::kOffCiaddr).bytes(in.at(M::kOffCiaddr).take(4));
    out.at(M::kOffYiaddr).bytes(f.m_yourAddress.octets());
    if (!nak)
        out.at(M::kOffSiaddr).bytes(f.m_serverId.octets());
    out.at(M::kOffGiaddr).bytes(relay.octets());
    out.at(M::kOffChaddr).bytes(in.at(M::kOffChaddr).take(M::kChaddrSize));
    if (!nak)
        putLatin1(out.at(M::kOffSname), f.m_strHostName,
                  std::min<qsizetype>(f.m_strHostName.size(), kMaxSnameText));

    out.at(dhcp::kOffCookie).bytes(kMagicCookie);
    out.u8(dhcp::kOptMessageType).u8(1).u8(f.m_nType);
    putAddressOption(out, dhcp::kOptServerId, f.m_serverId);
    if (!nak) {
        // A reply that assigns no address falls back on the one the client says it has, so that
        // the broadcast address can still be worked out. With both zero that option is left out.
        const Ipv4Address client =
            f.m_yourAddress.isZero() ? ClientAddress(request) : f.m_yourAddress;
        // Marks codes already sent, so a code repeated in the parameter list, or both requested
        // and carried by default, appears once. The two options above are marked from the start
        // because they are already in the buffer.
        std::array<bool, 256> written{};
        written[dhcp::kOptMessageType] = written[dhcp::kOptServerId] = true;
        const auto put = [&](std::uint8_t code) {
            if (!written[code])
                written[code] = putOption(out, code, f, client);
        };
        // The request's order comes first, then what it did not name: a list of 3, 1, 3 gives
        // router and mask, followed by lease time, DNS servers and domain name, each only if it
        // has a value.
        for (std::uint8_t code : f.m_parameterList)
            put(code);
        for (std::uint8_t code : kAlwaysCarried)
            put(code);
    }
    out.u8(dhcp::kOptEnd);
    // One check covers every read and write above. On failure the buffer may be partly filled, but
    // m_nSize is still 0.
    if (!in.ok() || !out.ok())
        return 0;
    // A short reply is lengthened to kMinSize with the zero bytes left after the End option.
    m_nSize = std::max(out.position(), kMinSize);
    return m_nSize;
}

Ipv4Address RelayAddress(const BootpMessage& message) {
    return addressAt(message, BootpMessage::kOffGiaddr);
}

Ipv4Address ClientAddress(const BootpMessage& message) {
    return addressAt(message, BootpMessage::kOffCiaddr);
}

// Changes only the hop count, flags and relay address of the reply. The flags are copied as raw
// bytes, so they keep their wire order.
void KeepRelayFields(BootpMessage& reply, const BootpMessage& request) {
    using M = BootpMessage;
    ByteReader in(request.bytes);
    ByteWriter out(reply.bytes);
    out.at(M::kOffHops).u8(in.at(M::kOffHops).u8());
    out.at(M::kOffFlags).bytes(in.at(M::kOffFlags).take(2));
    out.at(M::kOffGiaddr).bytes(in.at(M::kOffGiaddr).take(4));
}
