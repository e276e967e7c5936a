/*
 * Reads and writes six-octet Ethernet addresses as hex text. Parse tries one notation after
 * another and gives nothing when none fits, and FromOctetTexts is as strict about six separate
 * fields. FromLenientText and FromDigitPairs always produce an address, because they go through
 * HexTextToByte, which counts a bad character as 0. Both kinds of reading rest on HexDigitValue,
 * whose -1 marks a character that is not a hex digit.
 */
#include "MacAddress.h"

#include "common/TextParts.h"

namespace {

// A run of hex digits only, read as consecutive octets two digits at a time.
bool readPlainHex(QStringView text, MacAddress::Octets& octets, int first, int count) {
    // The exact length keeps both digit reads of every pair inside text.
    if (text.size() != 2 * count)
        return false;
    for (int i = 0; i < count; ++i) {
        const int hi = HexDigitValue(text[2 * i]);
        const int lo = HexDigitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        octets[first + i] = std::uint8_t(hi * 16 + lo);
    }
    return true;
}

// Six groups of one or two digits, all joined by the same separator, "-" or ":".
bool readSeparated(QStringView text, MacAddress::Octets& octets) {
    QChar separator;
    int octet = 0;
    int digits = 0;
    int value = 0;
    for (QChar c : text) {
        if (c == u'-' || c == u':') {
            // A null separator means none has been seen; the first one fixes the choice, so
            // "00-1A:2B" fails. Refusing a sixth separator keeps the index below within 0 to 4.
            if (digits == 0 || octet == 5 || (!separator.isNull() && c != separator))
                return false;
            separator = c;
            octets[octet++] = std::uint8_t(value);
            digits = 0;
            value = 0;
            continue;
        }
        const int v = HexDigitValue(c);
        if (v < 0 || digits == 2)
            return false;
        value = value * 16 + v;
        ++digits;
    }
    if (octet != 5 || digits == 0)
        return false;
    octets[5] = std::uint8_t(value);
    return true;
}

} // namespace

int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

std::uint8_t HexTextToByte(QStringView text) {
    std::uint32_t value = 0;
    std::uint32_t weight = 1;
    // Runs from the last character back, so weight is 16 to the power of the distance from the
    // end. From the third character on it is a multiple of 256 and cannot touch the low byte:
    // "123" gives 0x23, and "1G" gives 0x10.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const int digit = HexDigitValue(text[i]);
        value += std::uint32_t(digit < 0 ? 0 : digit) * weight;
        weight *= 16;
    }
    return std::uint8_t(value);
}

void MacAddress::WriteText(char* out) const {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 6; ++i) {
        out[i * 3] = kDigits[m_octets[i] >> 4];
        out[i * 3 + 1] = kDigits[m_octets[i] & 15];
        if (i < 5)
            out[i * 3 + 2] = '-';
    }
}

QString MacAddress::toText() const {
    char text[kTextLength];
    WriteText(text);
    return QString::fromLatin1(text, kTextLength);
}

std::optional<MacAddress> MacAddress::Parse(QStringView text) {
    Octets octets{};
    // A failed attempt may leave some octets written; a later success overwrites all six.
    if (readPlainHex(text, octets, 0, 6))
        return MacAddress(octets);
    // Three dot-separated groups of four digits.
    if (text.size() == 14 && text[4] == u'.' && text[9] == u'.') {
        // The groups start at 0, 5 and 10, past the dots at 4 and 9, and fill two octets each.
        if (readPlainHex(text.mid(0, 4), octets, 0, 2) &&
            readPlainHex(text.mid(5, 4), octets, 2, 2) &&
            readPlainHex(text.mid(10, 4), octets, 4, 2))
            return MacAddress(octets);
        return std::nullopt;
    }
    if (!text.isEmpty() && readSeparated(text, octets))
        return MacAddress(octets);
    return std::nullopt;
}

MacAddress MacAddress::FromLenientText(QStringView text) {
    Octets out{};
    ForEachPart(text, u'-', 6, [&out](int i, QStringView part) { out[i] = HexTextToByte(part); });
    return MacAddress(out);
}

MacAddress MacAddress::FromDigitPairs(QStringView text) {
    Octets out{};
    for (int i = 0; i < 6; ++i) {
        const qsizetype from = 2 * i;
        // Must come before sliced, which needs a start inside the text. An odd last digit is read
        // alone: "001A2" gives 00-1A-02-00-00-00.
        if (from >= text.size())
            break;
        out[i] = HexTextToByte(text.sliced(from, std::min<qsizetype>(2, text.size() - from)));
    }
    return MacAddress(out);
}

std::optional<MacAddress> MacAddress::FromOctetTexts(const std::array<QString, 6>& octetTexts) {
    Octets out{};
    for (int i = 0; i < 6; ++i) {
        const QString& text = octetTexts[i];
        // Two digits at most keep value within an octet: "FF" is 15 * 16 + 15 = 255.
        if (text.isEmpty() || text.size() > 2)
            return std::nullopt;
        int value = 0;
        for (QChar c : text) {
            const int digit = HexDigitValue(c);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + digit;
        }
        out[i] = std::uint8_t(value);
    }
    return MacAddress(out);
}
