/*
 * Converts IPv4 addresses between four octets, a 32-bit number and dotted text. Text comes in by
 * two routes: Parse refuses anything but a complete dotted quad, while FromLenientText makes some
 * address of whatever it is given, through atoiByte. Text goes out through WriteText, which toText
 * wraps.
 */
#include "Ipv4Address.h"

#include "common/TextParts.h"

namespace {

bool isCSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// One part read like atoi; only the low 8 bits are kept, so the arithmetic wraps instead of
// overflowing.
std::uint8_t atoiByte(QStringView part) {
    qsizetype i = 0;
    while (i < part.size() && isCSpace(part[i].unicode()))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == u'+' || part[i] == u'-')) {
        negative = part[i] == u'-';
        ++i;
    }
    // Unsigned, so a long run of digits wraps modulo 2^32 and the low 8 bits stay right: "300"
    // gives 44.
    std::uint32_t value = 0;
    for (; i < part.size() && isDigit(part[i].unicode()); ++i)
        value = value * 10u + std::uint32_t(part[i].unicode() - u'0');
    // Negating modulo 2^32 keeps the two's complement low byte: "-1" gives 255.
    if (negative)
        value = 0u - value;
    return std::uint8_t(value);
}

} // namespace

Ipv4Address Ipv4Address::FromValue(std::uint32_t value) {
    return Ipv4Address({std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                        std::uint8_t(value >> 8), std::uint8_t(value)});
}

std::uint32_t Ipv4Address::value() const {
    return (std::uint32_t(m_octets[0]) << 24) | (std::uint32_t(m_octets[1]) << 16) |
           (std::uint32_t(m_octets[2]) << 8) | std::uint32_t(m_octets[3]);
}

// Written into a buffer and made a string once: an import of a large file makes three of
// these for every row.
int Ipv4Address::WriteText(char* text) const {
    int at = 0;
    for (int i = 0; i < 4; ++i) {
        const int octet = m_octets[i];
        if (octet >= 100)
            text[at++] = char('0' + octet / 100);
        // Tests the whole octet, not its tens digit, so the inner zero of 105 is written.
        if (octet >= 10)
            text[at++] = char('0' + octet / 10 % 10);
        text[at++] = char('0' + octet % 10);
        if (i < 3)
            text[at++] = '.';
    }
    return at;
}

QString Ipv4Address::toText() const {
    char text[kMaxTextLength];
    return QString::fromLatin1(text, WriteText(text));
}

std::optional<Ipv4Address> Ipv4Address::Parse(QStringView text) {
    Octets parts{};
    int part = 0;
    int digits = 0;
    int value = 0;
    for (QChar c : text) {
        if (c == u'.') {
            // Refuses an empty part and a fourth dot, which keeps the index below within 0 to 2.
            if (digits == 0 || part == 3)
                return std::nullopt;
            parts[part++] = std::uint8_t(value);
            digits = 0;
            value = 0;
            continue;
        }
        if (c < u'0' || c > u'9' || digits == 3)
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        ++digits;
        if (value > 255)
            return std::nullopt;
    }
    // No dot follows the last part, so it is checked and stored here; "1.2.3" and "1.2.3." both
    // fail.
    if (part != 3 || digits == 0)
        return std::nullopt;
    parts[3] = std::uint8_t(value);
    return Ipv4Address(parts);
}

Ipv4Address Ipv4Address::FromLenientText(QStringView text) {
    Octets out{};
    ForEachPart(text, u'.', 4, [&out](int i, QStringView part) { out[i] = atoiByte(part); });
    return Ipv4Address(out);
}
