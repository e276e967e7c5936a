#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

// An Ethernet hardware address as its six octets.
class MacAddress {
public:
    using Octets = std::array<std::uint8_t, 6>;

    constexpr MacAddress() = default;
    constexpr explicit MacAddress(const Octets& octets) : m_octets(octets) {}

    const Octets& octets() const { return m_octets; }
    bool operator==(const MacAddress&) const = default;

    // The one text form: two upper-case hex digits per octet joined by "-",
    // "00-1A-2B-3C-4D-5E", as the lists show a request's MAC.
    QString toText() const;
    // The same text into out, which has room for kTextLength characters.
    static constexpr int kTextLength = 17;
    void WriteText(char* out) const;

    // The strict reading, for files and the command line: 00-1A-2B-3C-4D-5E,
    // 00:1a:2b:3c:4d:5e, 001A2B3C4D5E or 001a.2b3c.4d5e, with one-digit octets allowed
    // between separators.
    static std::optional<MacAddress> Parse(QStringView text);
    // The reading of the setup list's MAC text for a reply: each "-"-separated part read as
    // hex (see HexTextToByte); missing parts are 0. It never fails.
    static MacAddress FromLenientText(QStringView text);
    // The reading of the reset window's digits: the text two characters at a time, each
    // pair read as hex; missing pairs are 0. It never fails.
    static MacAddress FromDigitPairs(QStringView text);
    // The reading of six typed octet fields: each one or two hex digits of either case, so
    // "A" is 0A. Anything else in any field (empty, three digits, a sign, a space) gives
    // nothing.
    static std::optional<MacAddress> FromOctetTexts(const std::array<QString, 6>& octetTexts);

private:
    Octets m_octets{};
};

// The six octets as one number, so that a table of addresses hashes values, not texts.
inline size_t qHash(const MacAddress& mac, size_t seed = 0) noexcept {
    const MacAddress::Octets& o = mac.octets();
    const quint64 value = (quint64(o[0]) << 40) | (quint64(o[1]) << 32) | (quint64(o[2]) << 24) |
                          (quint64(o[3]) << 16) | (quint64(o[4]) << 8) | quint64(o[5]);
    return qHash(value, seed);
}

// A hex number's low 8 bits, read leniently: every character weighs a digit's place, and one
// that is not a hex digit counts as 0.
std::uint8_t HexTextToByte(QStringView text);
// The value of one hex digit, or -1.
int HexDigitValue(QChar c);
