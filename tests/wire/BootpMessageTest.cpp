/*
 * Pins down the 300-byte BOOTP record byte by byte, in both directions. The first tests lay bytes
 * into a record and check the texts read from them; the builder tests turn addresses and a
 * transaction ID into replies, resets and requests and check fixed offsets. Several of them fill
 * the record with 0xEE beforehand, so a byte the builder forgets shows up as a failure. The last
 * test reads the vendor area back as a device would, including options that must not be found.
 */
#include "wire/BootpMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies length bytes from offset, so results compare directly with a byte list. offset + length
// must stay within the record's 300 bytes.
Bytes slice(const BootpMessage& m, int offset, int length) {
    return Bytes(m.bytes.begin() + offset, m.bytes.begin() + offset + length);
}

// Both ends are included, unlike in slice: 34 to 43 means ten bytes.
bool allZero(const BootpMessage& m, int from, int to) {
    for (int i = from; i <= to; ++i)
        if (m.bytes[i] != 0)
            return false;
    return true;
}

// Builds a record that differs from a default one, which is all zeros, only in the bytes given.
// They must fit between offset and the end of the record.
BootpMessage requestWith(int offset, const Bytes& bytes) {
    BootpMessage m;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        m.bytes[offset + i] = bytes[i];
    return m;
}

// ---- readings of a request ----

struct XidCase {
    // The four bytes in the order they have in the datagram.
    Bytes xid;
    const char* text;
};

// CA 03 32 F1 is read as 0xF13203CA, which is 4046586826. The values with the top bit set show
// that the number is unsigned: 00 00 00 80 gives 2147483648, not a negative number.
TEST(BootpReadings, TransactionIdIsReadLeastSignificantByteFirst) {
    const XidCase cases[] = {
        {{0xCA, 0x03, 0x32, 0xF1}, "4046586826"}, {{0x01, 0x00, 0x00, 0x00}, "1"},
        {{0x00, 0x00, 0x00, 0x80}, "2147483648"}, {{0x01, 0x02, 0x03, 0x04}, "67305985"},
        {{0x00, 0x00, 0x00, 0x00}, "0"},          {{0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransactionIdText(requestWith(BootpMessage::kOffXid, c.xid)), c.text) << c.text;
}

TEST(BootpReadings, MacTextIsSixUpperCaseOctetsWhateverHlenSays) {
    BootpMessage m =
        requestWith(BootpMessage::kOffChaddr, {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x77});
    // A length of 2 must not shorten the text, and the seventh byte, 0x77, must not lengthen it.
    m.bytes[BootpMessage::kOffHlen] = 2;
    EXPECT_EQ(MacText(m), "0A-1B-2C-3D-4E-5F");
    EXPECT_EQ(MacText(BootpMessage()), "00-00-00-00-00-00");
}

TEST(BootpReadings, ClientAddressIsEmptyWhenItsFirstByteIsZero) {
    const std::pair<Bytes, const char*> cases[] = {
        {{10, 0, 0, 5}, "10.0.0.5"}, {{192, 168, 1, 20}, "192.168.1.20"},       {{0, 0, 0, 0}, ""},
        {{0, 168, 1, 1}, ""},        {{255, 255, 255, 255}, "255.255.255.255"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ClientAddressText(requestWith(BootpMessage::kOffCiaddr, bytes)), text) << text;
}

TEST(BootpReadings, DatagramIsCutOrZeroFilledTo300Bytes) {
    // Longer than the record: the bytes from 300 on are dropped.
    Bytes dhcp(548, 0xAB);
    const BootpMessage longOne = BootpMessage::FromDatagram(dhcp.data(), dhcp.size());
    EXPECT_EQ(slice(longOne, 0, 300), Bytes(300, 0xAB));

    Bytes shortData(100, 0x11);
    const BootpMessage shortOne = BootpMessage::FromDatagram(shortData.data(), shortData.size());
    EXPECT_EQ(slice(shortOne, 0, 100), Bytes(100, 0x11));
    EXPECT_TRUE(allZero(shortOne, 100, 299));

    // A null pointer is accepted together with size 0 and gives a record of zeros.
    EXPECT_TRUE(allZero(BootpMessage::FromDatagram(nullptr, 0), 0, 299));
}

// ---- conversions ----

TEST(BootpConversions, TransactionIdTextToValueSaturatesAndStopsAtNonDigits) {
    // Leading spaces are skipped and reading ends at the first non-digit, so "42x7" is 42 and
    // "abc" is 0, the same as "0". 4294967296 is one more than 32 bits hold and must give the
    // maximum instead of wrapping to 0; the last text would overflow 64 bits as well.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"4046586826", 4046586826u},
        {"0", 0},
        {"", 0},
        {"abc", 0},
        {"  42", 42},
        {"42x7", 42},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},
        {"99999999999999999999999", 4294967295u},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(TransactionIdTextToValue(QString::fromLatin1(text)), value) << text;
}

// ---- builders ----

// The builders take values; the tables' texts are read as the model reads them.
Ipv4Address ip(QStringView text) {
    return Ipv4Address::FromLenientText(text);
}
MacAddress mac(QStringView text) {
    return MacAddress::FromLenientText(text);
}

BootpServerInfo host(const char* domain = "") {
    BootpServerInfo h;
    h.m_hostIp = ip(u"192.168.0.2");
    h.m_hostMask = ip(u"255.255.0.0");
    h.m_hostGateway = ip(u"192.168.0.254");
    h.m_dnsServer = ip(u"8.8.4.4");
    h.m_secondDns = ip(u"0000000000000000");
    h.m_strHostName = "bench";
    h.m_strDomainName = QString::fromLatin1(domain);
    return h;
}

TEST(BootpBuilders, BoundReplyBytes) {
    BootpMessage m;
    m.bytes.fill(0xEE); // every byte must be written
    ASSERT_EQ(BuildBoundReply(m, ip(u"192.168.0.10"), mac(u"0A-1B-2C-3D-4E-5F"),
                              ip(u"255.255.255.0"), ip(u"192.168.0.1"),
                              TransactionIdTextToValue(u"4046586826"), host()),
              300);
    EXPECT_EQ(slice(m, 0, 4), Bytes({2, 1, 6, 0}));              // op htype hlen hops
    // 4046586826 is 0xF13203CA, written least significant byte first, so the device gets back the
    // same bytes it sent.
    EXPECT_EQ(slice(m, 4, 4), Bytes({0xCA, 0x03, 0x32, 0xF1}));  // xid
    EXPECT_TRUE(allZero(m, 8, 15));                              // secs flags ciaddr
    EXPECT_EQ(slice(m, 16, 4), Bytes({0xC0, 0xA8, 0x00, 0x0A})); // yiaddr
    EXPECT_EQ(slice(m, 20, 4), Bytes({192, 168, 0, 2}));         // siaddr = host IP
    // The gateway given for the device, not the host's own 192.168.0.254.
    EXPECT_EQ(slice(m, 24, 4), Bytes({0xC0, 0xA8, 0x00, 0x01})); // giaddr
    EXPECT_EQ(slice(m, 28, 6), Bytes({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    EXPECT_TRUE(allZero(m, 34, 43));                                 // chaddr 6..15
    EXPECT_EQ(slice(m, 44, 6), Bytes({'b', 'e', 'n', 'c', 'h', 0})); // sname
    // Starts at the zero that ends the name and runs through the rest of sname, up to 107, and
    // file, 108 to 235.
    EXPECT_TRUE(allZero(m, 49, 235));                                // sname rest, file
    EXPECT_EQ(slice(m, 236, 4), Bytes({99, 130, 83, 99}));
    // An option is a code, a length and that many bytes, so each start follows from the one
    // before: 240 + 6 is 246, 246 + 6 is 252, and 252 + 10 puts End at 262.
    EXPECT_EQ(slice(m, 240, 6), Bytes({1, 4, 0xFF, 0xFF, 0xFF, 0x00}));  // option 1
    EXPECT_EQ(slice(m, 246, 6), Bytes({3, 4, 0xC0, 0xA8, 0x00, 0x01}));  // option 3
    // This layout gives option 6 room for two servers in any case; an unset one is written as
    // zeros.
    EXPECT_EQ(slice(m, 252, 10), Bytes({6, 8, 8, 8, 4, 4, 0, 0, 0, 0})); // option 6
    EXPECT_EQ(m.bytes[262], 255);                                        // End, no domain
    EXPECT_TRUE(allZero(m, 263, 299));
}

// BuildAssignedReply has no parameters for mask and gateway. Given the host's values, the bound
// reply must therefore be identical to it in every byte.
TEST(BootpBuilders, AssignedReplyTakesMaskAndGatewayFromTheHostAndKeepsTheXid) {
    BootpMessage bound;
    BootpMessage assigned;
    const BootpServerInfo h = host();
    BuildBoundReply(bound, ip(u"192.168.0.10"), mac(u"0A-1B-2C-3D-4E-5F"), h.m_hostMask,
                    h.m_hostGateway, TransactionIdTextToValue(u"67305985"), h);
    BuildAssignedReply(assigned, ip(u"192.168.0.10"), mac(u"0A-1B-2C-3D-4E-5F"),
                       TransactionIdTextToValue(u"67305985"), h);
    EXPECT_EQ(assigned.bytes, bound.bytes);
    EXPECT_EQ(slice(assigned, 4, 4), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(slice(assigned, 24, 4), Bytes({192, 168, 0, 254}));
    // Values start two bytes into their option, after code and length: the mask at 242, the router
    // at 248.
    EXPECT_EQ(slice(assigned, 242, 4), Bytes({255, 255, 0, 0}));
    EXPECT_EQ(slice(assigned, 248, 4), Bytes({192, 168, 0, 254}));
}

// Option 15 starts at 262 and its text at 264, so End is at 264 plus the length: 275 for the 11
// characters of example.com. The name is cut at 16 characters, so 16 and 26 letters both end at
// 280.
TEST(BootpBuilders, DomainNameOptionLengths) {
    struct Case {
        const char* domain;
        int endOffset;
    };
    const Case cases[] = {{"", 262},
                          {"example.com", 275},
                          {"abcdefghijklmnop", 280},
                          {"abcdefghijklmnopqrstuvwxyz", 280}};
    for (const auto& c : cases) {
        BootpMessage m;
        BuildBoundReply(m, ip(u"1.2.3.4"), mac(u"01-02-03-04-05-06"), ip(u""), ip(u""), 1,
                        host(c.domain));
        // The length the option should have. With End at 262 this is -2, meaning there is no
        // option 15 to compare.
        const int n = c.endOffset - 264;
        if (n > 0) {
            // The cast is required: a brace list does not accept an int that may not fit in a
            // byte.
            EXPECT_EQ(slice(m, 262, 2), Bytes({15, std::uint8_t(n)})) << c.domain;
            EXPECT_EQ(slice(m, 264, n), Bytes(c.domain, c.domain + n)) << c.domain;
        }
        EXPECT_EQ(m.bytes[c.endOffset], 255) << c.domain;
        EXPECT_TRUE(allZero(m, c.endOffset + 1, 299)) << c.domain;
    }
}

TEST(BootpBuilders, HostNameFillsSnameUpTo64Bytes) {
    BootpServerInfo h = host();
    h.m_strHostName = QString(70, QLatin1Char('h'));
    // Index 63 is the last character that fits. Finding the Z in byte 107 shows that all 64 bytes
    // carry the name, with none kept for a closing zero.
    h.m_strHostName[63] = QLatin1Char('Z');
    BootpMessage m;
    BuildBoundReply(m, ip(u""), mac(u""), ip(u""), ip(u""), 0, h);
    Bytes expected(63, 'h');
    expected.push_back('Z');
    EXPECT_EQ(slice(m, 44, 64), expected);
    EXPECT_TRUE(allZero(m, 108, 235)); // nothing spills into file
}

TEST(BootpBuilders, EmptyTextsGiveZeroAddresses) {
    BootpMessage m;
    BuildBoundReply(m, ip(u"1.1.1.1"), mac(u"01-02-03-04-05-06"), ip(u"255.255.255.0"), ip(u""), 1,
                    BootpServerInfo());
    EXPECT_EQ(slice(m, 20, 8), Bytes(8, 0));  // siaddr, giaddr
    EXPECT_EQ(slice(m, 248, 4), Bytes(4, 0)); // router
    EXPECT_EQ(slice(m, 254, 8), Bytes(8, 0)); // both DNS servers
    // End is still at 262, so in this layout zero addresses keep their options at full length.
    EXPECT_EQ(m.bytes[262], 255);
}

// The layout for standard clients differs from the maker's in giaddr and option 6 alone:
// giaddr stays zero, and option 6 lists the servers that are set, or is left out.
TEST(BootpBuilders, StandardLayoutListsOnlyRealDnsServersAndLeavesGiaddrZero) {
    const struct Case {
        const char* what;
        const char16_t* first;
        const char16_t* second;
        Bytes afterRouter; // from offset 252: option 6 (when any), option 15, End
    } cases[] = {
        {"one server", u"10.255.255.53", u"", {6, 4, 10, 255, 255, 53, 15, 2, 'p', 'l', 255}},
        {"two servers",
         u"10.0.0.53",
         u"10.0.0.54",
         {6, 8, 10, 0, 0, 53, 10, 0, 0, 54, 15, 2, 'p', 'l', 255}},
        {"only the second", u"", u"10.0.0.54", {6, 4, 10, 0, 0, 54, 15, 2, 'p', 'l', 255}},
        {"none", u"0.0.0.0", u"", {15, 2, 'p', 'l', 255}},
    };
    // Builds both layouts from the same values. Comparing 0 to 23 and 28 to 251 leaves out only
    // giaddr and what follows option 3, which are checked against fixed bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BootpServerInfo h = host("pl");
        h.m_dnsServer = ip(c.first);
        h.m_secondDns = ip(c.second);
        BootpMessage standard;
        standard.bytes.fill(0xEE);
        ASSERT_EQ(BuildBoundReply(standard, ip(u"192.168.0.10"), mac(u"0A-1B-2C-3D-4E-5F"),
                                  ip(u"255.255.255.0"), ip(u"192.168.0.1"), 0x01020304, h,
                                  BootpReplyLayout::Standard),
                  300);
        BootpMessage maker;
        BuildBoundReply(maker, ip(u"192.168.0.10"), mac(u"0A-1B-2C-3D-4E-5F"), ip(u"255.255.255.0"),
                        ip(u"192.168.0.1"), 0x01020304, h);
        EXPECT_EQ(slice(standard, 24, 4), Bytes(4, 0)) << "giaddr";
        EXPECT_EQ(slice(standard, 0, 24), slice(maker, 0, 24));
        EXPECT_EQ(slice(standard, 28, 224), slice(maker, 28, 224)) << "up to option 3";
        const int n = int(c.afterRouter.size());
        // With one server, option 6 takes six bytes, option 15 starts at 258 and End is at 262;
        // with two it takes ten, and End moves to 266.
        EXPECT_EQ(slice(standard, 252, n), c.afterRouter);
        EXPECT_TRUE(allZero(standard, 252 + n, 299));
    }
    // The assigned reply takes the same layout.
    BootpMessage assigned;
    // The host has one real DNS server, so option 6 is six bytes long and End follows at 258.
    BuildAssignedReply(assigned, ip(u"192.168.0.10"), mac(u"0A-1B-2C-3D-4E-5F"), 1, host(),
                       BootpReplyLayout::Standard);
    EXPECT_EQ(slice(assigned, 24, 4), Bytes(4, 0));
    EXPECT_EQ(slice(assigned, 246, 12), Bytes({3, 4, 192, 168, 0, 254, 6, 4, 8, 8, 4, 4}));
    EXPECT_EQ(assigned.bytes[258], 255);
}

TEST(BootpBuilders, ResetDatagram) {
    // Digits are taken in pairs from the left. A digit left over is a byte of its own, so "0A1B2"
    // ends in 0x02, not 0x20, and the missing bytes are zero. Digits after the twelfth are
    // ignored, and case makes no difference.
    const std::pair<const char*, Bytes> cases[] = {
        {"0A1B2C3D4E5F", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {"0a1b2c3d4e5f", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {"0A1B2", {0x0A, 0x1B, 0x02, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0}},
        {"0A1B2C3D4E5F6677", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
    };
    // Inside the loop mac is the expected bytes and hides the function of that name.
    for (const auto& [text, mac] : cases) {
        BootpMessage m;
        m.bytes.fill(0xEE);
        ASSERT_EQ(BuildResetDatagram(m, MacAddress::FromDigitPairs(QString::fromLatin1(text))),
                  300);
        EXPECT_EQ(slice(m, 0, 3), Bytes({2, 1, 6})) << text;
        // This range includes the transaction ID: a reset answers no request and carries zero
        // there.
        EXPECT_TRUE(allZero(m, 3, 27)) << text;
        EXPECT_EQ(slice(m, 28, 6), mac) << text;
        EXPECT_TRUE(allZero(m, 34, 235)) << text;
        EXPECT_EQ(slice(m, 236, 8), Bytes({99, 130, 83, 99, 53, 1, 9, 255})) << text;
        EXPECT_TRUE(allZero(m, 244, 299)) << text;
    }
}

TEST(BootpDeviceSide, BootRequestLayout) {
    BootpMessage m;
    m.bytes.fill(0xEE);
    ASSERT_EQ(BuildBootRequest(m, MacAddress({0x02, 0x54, 0x57, 0, 0, 1}), 0xF13203CA), 300);
    // op is 1 for a request, where the replies have 2. The ID 0xF13203CA goes out in the byte
    // order the replies use.
    EXPECT_EQ(slice(m, 0, 8), Bytes({1, 1, 6, 0, 0xCA, 0x03, 0x32, 0xF1}));
    EXPECT_TRUE(allZero(m, 8, 27));
    EXPECT_EQ(slice(m, 28, 6), Bytes({0x02, 0x54, 0x57, 0, 0, 1}));
    EXPECT_TRUE(allZero(m, 34, 235));
    EXPECT_EQ(slice(m, 236, 5), Bytes({99, 130, 83, 99, 255}));
    EXPECT_TRUE(allZero(m, 241, 299));
}

// The vendor area as a device reads it: options found by code, never past End or the record.
TEST(BootpDeviceSide, VendorOptionsAndTheResetTest) {
    struct Case {
        const char* what;
        Bytes vend; // from offset 236
        std::uint8_t code;
        // Without a value the option must not be found at all.
        std::optional<Bytes> value;
        bool reset;
    };
    // Code 0 is a pad of one byte without a length, so option 3 is found after two of them. The
    // search ends at 255 and needs all four cookie bytes to be right. A reset is option 53 with
    // exactly one byte, 9: two bytes of 9 do not count.
    const Case cases[] = {
        {"mask", {99, 130, 83, 99, 1, 4, 255, 255, 255, 0, 255}, 1, Bytes{255, 255, 255, 0}, false},
        {"after pads",
         {99, 130, 83, 99, 0, 0, 3, 4, 10, 0, 0, 1, 255},
         3,
         Bytes{10, 0, 0, 1},
         false},
        {"after End", {99, 130, 83, 99, 255, 1, 4, 1, 2, 3, 4}, 1, std::nullopt, false},
        {"no magic cookie", {99, 130, 83, 98, 1, 4, 1, 2, 3, 4}, 1, std::nullopt, false},
        {"reset", {99, 130, 83, 99, 53, 1, 9, 255}, 53, Bytes{9}, true},
        {"message type 5 is no reset", {99, 130, 83, 99, 53, 1, 5, 255}, 53, Bytes{5}, false},
        {"message type of two bytes", {99, 130, 83, 99, 53, 2, 9, 9, 255}, 53, Bytes{9, 9}, false},
    };
    for (const Case& c : cases) {
        Bytes d(300, 0);
        d[0] = 2;
        std::copy(c.vend.begin(), c.vend.end(), d.begin() + 236);
        const BootpMessage m = BootpMessage::FromDatagram(d.data(), d.size());
        EXPECT_EQ(VendorOption(m, c.code), c.value) << c.what;
        EXPECT_EQ(IsResetDatagram(m), c.reset) << c.what;
    }
    // An option whose length runs past the end of the record is not read.
    Bytes d(300, 0);
    d[0] = 2;
    const Bytes head = {99, 130, 83, 99};
    std::copy(head.begin(), head.end(), d.begin() + 236);
    // The zeros from 240 to 295 are pads, so the search gets as far as this option. Its four bytes
    // would take up 298 to 301, but the record ends at 299.
    d[296] = 1, d[297] = 4, d[298] = 1, d[299] = 2;
    EXPECT_EQ(VendorOption(BootpMessage::FromDatagram(d.data(), d.size()), 1), std::nullopt);
    // A reset must be a reply.
    d[0] = 1;
    // Placed directly after the cookie, as in the reset case above, and so ahead of the cut-off
    // option still at 296.
    d[240] = 53, d[241] = 1, d[242] = 9;
    EXPECT_FALSE(IsResetDatagram(BootpMessage::FromDatagram(d.data(), d.size())));
}

} // namespace
