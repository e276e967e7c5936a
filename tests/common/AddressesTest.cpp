/*
 * Checks how MAC and IPv4 addresses are read from text and written back. The tests walk arrays of
 * cases and compare the octets or the canonical text with the expected ones. Strict readers give
 * an optional that is empty for malformed input, while lenient readers return an address whatever
 * the text. The last test ties numbers, octets and text together, so a change to one form that the
 * others do not follow shows there.
 */
#include "common/Ipv4Address.h"
#include "common/MacAddress.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- addresses as a plan writes them ----

struct MacCase {
    const char* text;
    const char* expected; // nullptr: refused
};

TEST(StrictAddressText, MacFormsAreNormalisedToTheTableForm) {
    // Eleven or thirteen bare digits are refused, not padded or cut, so a mistyped address cannot
    // turn into a different valid one.
    const MacCase cases[] = {
        {"00-1A-2B-3C-4D-5E", "00-1A-2B-3C-4D-5E"},
        {"00:1a:2b:3c:4d:5e", "00-1A-2B-3C-4D-5E"},
        {"001A2B3C4D5E", "00-1A-2B-3C-4D-5E"},
        {"001a.2b3c.4d5e", "00-1A-2B-3C-4D-5E"},
        {"0-1A-2B-3C-4D-5", "00-1A-2B-3C-4D-05"}, // one-digit octets between separators
        {"FF-FF-FF-FF-FF-FF", "FF-FF-FF-FF-FF-FF"},
        {"", nullptr},
        {"00-1A-2B-3C-4D", nullptr},       // five octets
        {"00-1A-2B-3C-4D-5E-6F", nullptr}, // seven
        {"00-1A-2B:3C-4D-5E", nullptr},    // mixed separators
        {"00--1A-2B-3C-4D-5E", nullptr},
        {"00-1A-2B-3C-4D-", nullptr},
        {"001-A2-B3-C4-D5-E6", nullptr}, // three digits in an octet
        {"00-1G-2B-3C-4D-5E", nullptr},
        {"001A2B3C4D5", nullptr},
        {"001A2B3C4D5E0", nullptr},
        {"001a.2b3c.4d5z", nullptr},
        {"00 1A 2B 3C 4D 5E", nullptr},
        {"００-1A-2B-3C-4D-5E", nullptr}, // full-width digits are not hex digits
    };
    for (const MacCase& c : cases) {
        const auto parsed = MacAddress::Parse(QString::fromUtf8(c.text));
        const auto got = parsed ? std::optional(parsed->toText()) : std::nullopt;
        // A streamed message is evaluated only when its expectation fails, so the refusal branch
        // dereferences got only when it does hold a value.
        if (c.expected)
            EXPECT_EQ(got.value_or("<refused>"), c.expected) << c.text;
        else
            EXPECT_FALSE(got.has_value()) << c.text << " gave " << got->toStdString();
    }
}

TEST(StrictAddressText, DottedDecimalIsCheckedAndWrittenWithoutLeadingZeros) {
    // A part has one to three decimal digits and is at most 255. Leading zeros do not mean octal:
    // 010 gives 10, not 8. 0004 is refused for its fourth digit although its value would fit.
    const MacCase cases[] = {
        {"192.168.0.20", "192.168.0.20"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"010.001.000.009", "10.1.0.9"},
        {"256.1.1.1", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1.2.3.", nullptr},
        {".1.2.3", nullptr},
        {"1..2.3", nullptr},
        {"1.2.3.0004", nullptr},
        {"1.2.3.-4", nullptr},
        {"a.b.c.d", nullptr},
        {"", nullptr},
        {"999999999999.1.1.1", nullptr},
    };
    for (const MacCase& c : cases) {
        const auto parsed = Ipv4Address::Parse(QString::fromUtf8(c.text));
        const auto got = parsed ? std::optional(parsed->toText()) : std::nullopt;
        if (c.expected)
            EXPECT_EQ(got.value_or("<refused>"), c.expected) << c.text;
        else
            EXPECT_FALSE(got.has_value()) << c.text;
    }
}

// ---- the lenient readings of the tables' texts, which never refuse ----

TEST(LenientAddressText, Ipv4PartsAreReadLikeAtoi) {
    // Each part keeps the low 8 bits of its number: 300 is 256 + 44 and gives 44. The twenty nines
    // are 10^20 - 1, and as 10^20 is a multiple of 256, the low byte is 255 whether 32 or 64 bits
    // wrap.
    const std::pair<const char*, Bytes> cases[] = {
        {"192.168.0.10", {192, 168, 0, 10}},
        {"255.255.255.0", {255, 255, 255, 0}},
        {"", {0, 0, 0, 0}},
        {"0000000000000000", {0, 0, 0, 0}},
        {"10.1.300.4", {10, 1, 44, 4}},    // low 8 bits
        {"256.-1.0.0", {0, 255, 0, 0}},    // a sign is taken
        {"1.2", {1, 2, 0, 0}},             // missing parts are 0
        {"1.2.3.4.5", {1, 2, 3, 4}},       // parts after the fourth are ignored
        {" 7.+8.x9.10abc", {7, 8, 0, 10}}, // white space, sign, digits up to a non-digit
        {"...", {0, 0, 0, 0}},
        {"99999999999999999999.1.1.1", {255, 1, 1, 1}}, // 10^20-1 wraps, low byte 255
    };
    for (const auto& [text, bytes] : cases) {
        // auto keeps the octets in a local, so begin and end below belong to one array that
        // outlives the temporary address.
        const auto got = Ipv4Address::FromLenientText(QString::fromLatin1(text)).octets();
        EXPECT_EQ(Bytes(got.begin(), got.end()), bytes) << text;
    }
}

TEST(LenientAddressText, HexTextToByte) {
    // Only the low 8 bits stay: 1FF is 511 and gives 255. A character that is no hex digit does
    // not end the reading, so G1 gives 1, whereas the IPv4 reader stops at a non-digit.
    const std::pair<const char*, int> cases[] = {
        {"0D", 13},  {"d", 13},  {"1FF", 255}, {"G1", 1}, {"", 0},
        {"ff", 255}, {"5f", 95}, {"00", 0},    {"A", 10}, {"zz", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(HexTextToByte(QString::fromLatin1(text)), value) << text;
}

TEST(LenientAddressText, MacPartsAreReadAsHex) {
    const std::pair<const char*, Bytes> cases[] = {
        {"0A-1B-2C-3D-4E-5F", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {"A-1B-2C-3D-4E-5F", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {"0a-1b-2c-3d-4e-5f", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {"01-02", {1, 2, 0, 0, 0, 0}},
        {"01-02-03-04-05-06-07", {1, 2, 3, 4, 5, 6}},
        {"", {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [text, bytes] : cases) {
        const auto got = MacAddress::FromLenientText(QString::fromLatin1(text)).octets();
        EXPECT_EQ(Bytes(got.begin(), got.end()), bytes) << text;
    }
}

TEST(LenientAddressText, ResetDigitsAreReadInPairs) {
    // An odd digit at the end forms an octet by itself: the 2 left over from 0A1B2 becomes 0x02,
    // not 0x20.
    const std::pair<const char*, Bytes> cases[] = {
        {"0A1B2C3D4E5F", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {"0A1B2", {0x0A, 0x1B, 0x02, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [text, bytes] : cases) {
        const auto got = MacAddress::FromDigitPairs(QString::fromLatin1(text)).octets();
        EXPECT_EQ(Bytes(got.begin(), got.end()), bytes) << text;
    }
}

// Six typed octet fields: one or two hex digits each, or no address at all.
TEST(TypedMacOctets, OneOrTwoHexDigitsEachOrNothing) {
    using Texts = std::array<QString, 6>;
    // One bad field voids the whole address. 005 is refused for its length although its value fits
    // an octet.
    const std::pair<Texts, std::optional<Bytes>> cases[] = {
        {{"0A", "1B", "2C", "3D", "4E", "5F"}, Bytes{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {{"A", "1b", "2c", "3D", "4e", "5F"}, Bytes{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {{"0", "0", "0", "0", "0", "1"}, Bytes{0, 0, 0, 0, 0, 1}},
        {{"ff", "FF", "f", "F", "00", "0"}, Bytes{0xFF, 0xFF, 0x0F, 0x0F, 0, 0}},
        {{"0A", "1B", "2C", "3D", "4E", ""}, std::nullopt},
        {{"0A", "1B", "2C", "3D", "4E", "15F"}, std::nullopt},
        {{"0A", "1B", "2C", "3D", "4E", "005"}, std::nullopt},
        {{"0A", "1G", "2C", "3D", "4E", "5F"}, std::nullopt},
        {{"0A", " 1", "2C", "3D", "4E", "5F"}, std::nullopt},
        {{"0A", "1B", "2C", "3D", "4E", "-1"}, std::nullopt},
        {{"0A", "1B", "2C", "3D", "4E", "x5"}, std::nullopt},
    };
    for (const auto& [texts, bytes] : cases) {
        const auto got = MacAddress::FromOctetTexts(texts);
        const QString what = QStringList(texts.begin(), texts.end()).join('|');
        // This has to be an ASSERT: it ends the test on a mismatch, so bytes is known to hold a
        // value wherever got does and can be dereferenced below.
        ASSERT_EQ(got.has_value(), bytes.has_value()) << what.toStdString();
        if (got) {
            EXPECT_EQ(Bytes(got->octets().begin(), got->octets().end()), *bytes)
                << what.toStdString();
        }
    }
    // The canonical text of what was typed.
    EXPECT_EQ(MacAddress::FromOctetTexts({"2", "54", "57", "a", "b0", "1"})->toText(),
              "02-54-57-0A-B0-01");
}

TEST(AddressValues, NumbersAndTextsRoundTrip) {
    // The first octet is the highest byte of the number, so 0x0A becomes the leading 10.
    const Ipv4Address a = Ipv4Address::FromValue(0x0A000001);
    EXPECT_EQ(a.toText(), "10.0.0.1");
    EXPECT_EQ(a.value(), 0x0A000001u);
    EXPECT_EQ(Ipv4Address::Parse(a.toText()), a);
    EXPECT_EQ(Ipv4Address().toText(), "0.0.0.0");
    // One, two and three digits, in every place.
    for (int v = 0; v < 256; ++v) {
        const Ipv4Address each({std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v / 10), 100});
        ASSERT_EQ(each.toText(), QStringLiteral("%1.%2.%3.100").arg(v).arg(255 - v).arg(v / 10));
    }
    EXPECT_TRUE(Ipv4Address().isZero());
    const MacAddress m({0x02, 0x54, 0x57, 0x0A, 0xB0, 0x01});
    EXPECT_EQ(m.toText(), "02-54-57-0A-B0-01");
    // The strict and the lenient reader must agree on text that toText wrote.
    EXPECT_EQ(MacAddress::Parse(m.toText()), m);
    EXPECT_EQ(MacAddress::FromLenientText(m.toText()), m);
}

} // namespace
