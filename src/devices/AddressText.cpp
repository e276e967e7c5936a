/*
 * Parses MAC and IPv4 texts strictly and writes them back in one fixed form, so that different
 * spellings of an address give equal texts. NormaliseMac tries plain digits, then dotted groups,
 * then separated octets; each form fills the same array, which macText prints. Neither function
 * trims, so white space anywhere makes the text fail.
 */
#include "AddressText.h"

#include <array>

namespace addresstext {
namespace {

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QString macText(const std::array<int, 6>& octets) {
    static const char kDigits[] = "0123456789ABCDEF";
    QString text;
    // Twelve digits and five separators.
    text.reserve(17);
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            text += QLatin1Char('-');
        text += QLatin1Char(kDigits[octets[i] >> 4]);
        text += QLatin1Char(kDigits[octets[i] & 15]);
    }
    return text;
}

// A run of hex digits only, read as consecutive octets two digits at a time.
bool readPlainHex(QStringView text, std::array<int, 6>& octets, int first, int count) {
    if (text.size() != 2 * count)
        return false;
    for (int i = 0; i < count; ++i) {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        octets[first + i] = hi * 16 + lo;
    }
    return true;
}

} // namespace

std::optional<QString> NormaliseMac(QStringView text) {
    std::array<int, 6> octets{};
    // A run that fails halfway may leave octets behind, but a later form that succeeds writes all
    // six again.
    if (readPlainHex(text, octets, 0, 6))
        return macText(octets);

    // Three dot-separated groups of four digits.
    if (text.size() == 14 && text[4] == u'.' && text[9] == u'.') {
        if (readPlainHex(text.mid(0, 4), octets, 0, 2) &&
            readPlainHex(text.mid(5, 4), octets, 2, 2) &&
            readPlainHex(text.mid(10, 4), octets, 4, 2))
            return macText(octets);
        // No other form accepts a dot, so there is nothing left to try.
        return std::nullopt;
    }

    // Six groups of one or two digits, all joined by the same separator, "-" or ":".
    if (text.isEmpty())
        return std::nullopt;
    QChar separator;
    int octet = 0;
    int digits = 0;
    int value = 0;
    for (QChar c : text) {
        if (c == u'-' || c == u':') {
            // Refuses an empty group, a sixth separator and a change of separator. A null
            // separator means that none has been seen yet.
            if (digits == 0 || octet == 5 || (!separator.isNull() && c != separator))
                return std::nullopt;
            separator = c;
            octets[octet++] = value;
            digits = 0;
            value = 0;
            continue;
        }
        const int v = hexValue(c);
        if (v < 0 || digits == 2)
            return std::nullopt;
        // "1a" gives 1 * 16 + 10 = 26; a lone "5" gives 5, which macText prints as 05.
        value = value * 16 + v;
        ++digits;
    }
    // The last octet has no separator after it, so it is still in value here. Five stored octets
    // and at least one pending digit make a full address.
    if (octet != 5 || digits == 0)
        return std::nullopt;
    octets[5] = value;
    return macText(octets);
}

std::optional<QString> NormaliseIpv4(QStringView text) {
    std::array<int, 4> parts{};
    int part = 0;
    int digits = 0;
    int value = 0;
    for (QChar c : text) {
        if (c == u'.') {
            if (digits == 0 || part == 3)
                return std::nullopt;
            parts[part++] = value;
            digits = 0;
            value = 0;
            continue;
        }
        if (c < u'0' || c > u'9' || digits == 3)
            return std::nullopt;
        // Leading zeros are read as decimal, not octal: "010" gives 10. The limit of three digits
        // refuses "0010" although its value would fit.
        value = value * 10 + (c.unicode() - '0');
        ++digits;
        if (value > 255)
            return std::nullopt;
    }
    if (part != 3 || digits == 0)
        return std::nullopt;
    parts[3] = value;
    return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}

} // namespace addresstext
