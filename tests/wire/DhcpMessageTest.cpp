/*
 * Checks how DHCP options are read from a client's datagram and how the server's replies are
 * built, byte by byte. The reading tests put option bytes behind a 240-byte fixed part, pass the
 * whole to DhcpOptions::Read and ask the result for presence, values and cut-off. The reply tests
 * share a fixture: SetUp fills a request and a set of reply fields, the test changes what it is
 * about, and build() runs DhcpReply::Build and copies the bytes out. Expected bytes are written
 * out in full, so changing an address or name in the fixture changes the expectations of several
 * tests.
 */
#include "wire/DhcpOptions.h"
#include "wire/DhcpReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A request: the fixed part with op, htype, hlen, the magic cookie, then these option bytes.
Bytes datagram(const Bytes& options) {
    // All else stays zero, so sname (64 bytes from offset 44) and file (128 bytes from offset 108)
    // hold nothing but pads until a test fills them. The options begin at offset 240.
    Bytes d(240, 0);
    d[0] = 1, d[1] = 1, d[2] = 6;
    d[236] = 99, d[237] = 130, d[238] = 83, d[239] = 99;
    d.insert(d.end(), options.begin(), options.end());
    return d;
}

Bytes value(const DhcpOptions& o, std::uint8_t code) {
    const auto v = o.Value(code);
    return Bytes(v.begin(), v.end());
}

// What the reader takes from each datagram: which options, their joined values, and whether
// something was cut off.
TEST(DhcpOptions, ReadsWithinTheDatagramAndItsFields) {
    // An option listed in neither present nor absent is not checked: the first overload case, for
    // example, says nothing of option 52.
    struct Case {
        const char* what;
        Bytes datagram;
        std::vector<std::pair<std::uint8_t, Bytes>> present;
        std::vector<std::uint8_t> absent;
        bool cutOff;
    };
    // Overwrites bytes of a copy in place, at 108 for file or 44 for sname. Nothing is inserted,
    // so the options stay at offset 240.
    auto withFile = [](Bytes d, std::size_t at, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), d.begin() + std::ptrdiff_t(at));
        return d;
    };
    // In the overload cases option 52 says which fields hold more options: 1 is file, 2 is sname,
    // 3 is both. With 3, option 55 gets its 1 from file and its 3 from sname, and the joined {1,
    // 3} proves that file is read first.
    const Case cases[] = {
        {"plain options, pads passed over",
         datagram({53, 1, 1, 0, 0, 50, 4, 10, 0, 0, 9, 255}),
         {{53, {1}}, {50, {10, 0, 0, 9}}},
         {54},
         false},
        {"nothing after End is read",
         datagram({53, 1, 3, 255, 54, 4, 1, 2, 3, 4}),
         {{53, {3}}},
         {54},
         false},
        {"no End: the datagram's end ends the options",
         datagram({53, 1, 1}),
         {{53, {1}}},
         {},
         false},
        {"length byte missing at the end", datagram({53, 1, 1, 54}), {{53, {1}}}, {54}, true},
        {"value past the end of the datagram",
         datagram({53, 1, 8, 55, 10, 1, 3}),
         {{53, {8}}},
         {55},
         true},
        {"a split option is joined in order",
         datagram({55, 2, 1, 3, 53, 1, 1, 55, 1, 6, 255}),
         {{55, {1, 3, 6}}, {53, {1}}},
         {},
         false},
        {"an empty option is present", datagram({61, 0, 255}), {{61, {}}}, {}, false},
        {"no magic cookie: no options",
         [] {
             Bytes d = datagram({53, 1, 1, 255});
             // One wrong cookie byte is enough. The options behind it stay well formed, so only
             // the cookie can explain why 53 is absent.
             d[236] = 0;
             return d;
         }(),
         {},
         {53},
         false},
        {"shorter than the cookie", Bytes(239, 0), {}, {53}, false},
        {"overload: file, then sname",
         withFile(withFile(datagram({52, 1, 3, 53, 1, 1, 255}), 108, {55, 1, 1, 255}), 44,
                  {55, 1, 3, 54, 4, 10, 0, 0, 1, 255}),
         {{53, {1}}, {55, {1, 3}}, {54, {10, 0, 0, 1}}},
         {},
         false},
        {"overload of sname only leaves file unread",
         withFile(withFile(datagram({52, 1, 2, 255}), 108, {50, 4, 1, 1, 1, 1, 255}), 44,
                  {54, 4, 2, 2, 2, 2}),
         {{54, {2, 2, 2, 2}}, {52, {2}}},
         {50},
         false},
        {"option 52 inside an overloaded field is passed over",
         withFile(datagram({52, 1, 1, 255}), 108, {52, 1, 2, 255}),
         {{52, {1}}},
         {},
         false},
        {"an option cut by the end of the file field",
         [] {
             // The zeros from 108 to 233 are pads, so the reader reaches code 12 at offset 234 and
             // its length at 235, the last byte of file. Five bytes of value would be offsets 236
             // to 240, all outside the field.
             Bytes d = datagram({52, 1, 1, 255});
             d[234] = 12, d[235] = 5; // five bytes of host name from offset 236: the cookie
             return d;
         }(),
         {{52, {1}}},
         {12},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DhcpOptions o = DhcpOptions::Read(c.datagram);
        for (const auto& [code, bytes] : c.present) {
            // Has is asked apart from the value, since an empty value by itself does not show that
            // option 61 was there. The code is cast to int because a uint8_t would be printed as a
            // character.
            EXPECT_TRUE(o.Has(code)) << int(code);
            EXPECT_EQ(value(o, code), bytes) << int(code);
        }
        for (std::uint8_t code : c.absent)
            EXPECT_FALSE(o.Has(code)) << int(code);
        EXPECT_EQ(o.WasCutOff(), c.cutOff);
    }
}

TEST(DhcpOptions, MessageTypeAndAddressesNeedTheirExactLengths) {
    const DhcpOptions good = DhcpOptions::Read(datagram({53, 1, 3, 54, 4, 10, 0, 0, 1, 255}));
    EXPECT_EQ(good.MessageType(), std::optional<std::uint8_t>(3));
    EXPECT_EQ(good.Address(54), Ipv4Address({10, 0, 0, 1}));
    EXPECT_EQ(good.Address(50), std::nullopt);

    // Both options are whole, but 53 has two bytes instead of one and 54 three instead of four.
    // The typed getters must give nothing, while Has still reports the option.
    const DhcpOptions bad = DhcpOptions::Read(datagram({53, 2, 3, 3, 54, 3, 10, 0, 0, 255}));
    EXPECT_EQ(bad.MessageType(), std::nullopt);
    EXPECT_TRUE(bad.Has(54));
    EXPECT_EQ(bad.Address(54), std::nullopt);
}

// A datagram longer than the server takes is read up to that point: an option that crosses
// it is cut off, the options before it are kept.
TEST(DhcpOptions, ReadingStopsAtTheLargestDatagramTaken) {
    // 1157 pads after the 240-byte fixed part put option 53 at offsets 1397 to 1399. Option 43
    // then has its code and length at 1400 and 1401 and its value at 1402 to 1601, 1602 bytes in
    // all.
    Bytes options(1400 - 240 - 3, 0); // pads up to offset 1397
    options.insert(options.end(), {53, 1, 1});
    options.push_back(43); // vendor-specific, 200 bytes, crossing the limit
    options.push_back(200);
    options.resize(options.size() + 200, 7);
    const Bytes d = datagram(options);
    // Without this the test could pass over its subject: if the limit were raised to 1602 or more,
    // nothing would be cut.
    ASSERT_GT(d.size(), dhcp::kMaxDatagram);
    const DhcpOptions o = DhcpOptions::Read(d);
    EXPECT_EQ(o.MessageType(), std::optional<std::uint8_t>(1));
    EXPECT_FALSE(o.Has(43));
    EXPECT_TRUE(o.WasCutOff());
}

// GoogleTest makes a new fixture object for each test, so a test may change request and fields
// freely.
class DhcpReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        Bytes d(300, 0);
        d[0] = 1, d[1] = 1, d[2] = 6, d[3] = 0;
        d[4] = 0x11, d[5] = 0x22, d[6] = 0x33, d[7] = 0x44; // xid
        d[10] = 0x80;                                       // broadcast flag
        // All 16 bytes of the hardware address field, though hlen is 6. The nonzero bytes after
        // the sixth show whether a reply echoes the whole field or only the address.
        const Bytes hw = {0x02, 0x54, 0x57, 0, 0, 1, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0x0F};
        std::copy(hw.begin(), hw.end(), d.begin() + 28);
        request = BootpMessage::FromDatagram(d.data(), d.size());

        // Message type, lease time and parameter list are left at their defaults. The first test
        // shows what these give: an offer (type 2) with a lease of 255, 255, 255, 255, the
        // infinite one.
        fields.m_yourAddress = Ipv4Address({10, 1, 0, 20});
        fields.m_serverId = Ipv4Address({10, 1, 0, 1});
        fields.m_mask = Ipv4Address({255, 255, 255, 0});
        fields.m_router = Ipv4Address({10, 1, 0, 254});
        fields.m_dnsServer = Ipv4Address({10, 1, 0, 53});
        fields.m_strDomainName = "plant.local";
        fields.m_strHostName = "line3-pc";
    }
    Bytes build() {
        const std::size_t n = reply.Build(request, fields);
        const auto b = reply.bytes();
        EXPECT_EQ(n, b.size());
        return Bytes(b.begin(), b.end());
    }
    static Bytes at(const Bytes& b, std::size_t offset, std::size_t n) {
        return Bytes(b.begin() + std::ptrdiff_t(offset), b.begin() + std::ptrdiff_t(offset + n));
    }
    // The options after the cookie, up to and with End.
    static Bytes options(const Bytes& b) {
        Bytes out;
        for (std::size_t i = 240; i < b.size(); ++i) {
            out.push_back(b[i]);
            if (b[i] == 255)
                break;
            // Steps by the length byte, because 255 also occurs inside values such as the mask and
            // would be taken for End. For 53, 1, 2 at offset 240, n is 1, the 1 and 2 are copied,
            // i becomes 242 and the loop goes on at 243.
            if (b[i] != 0 && i + 1 < b.size()) {
                const std::size_t n = b[i + 1];
                out.insert(out.end(), b.begin() + std::ptrdiff_t(i + 1),
                           b.begin() + std::ptrdiff_t(i + 2 + n));
                i += 1 + n;
            }
        }
        return out;
    }

    BootpMessage request;
    DhcpReplyFields fields;
    DhcpReply reply;
};

TEST_F(DhcpReplyTest, OfferEchoesTheRequestAndCarriesTheBindingInTheDefaultOrder) {
    const Bytes r = build();
    ASSERT_EQ(r.size(), 300u) << "zero-filled to the BOOTP record's size";
    EXPECT_EQ(at(r, 0, 4), Bytes({2, 1, 6, 0}));
    EXPECT_EQ(at(r, 4, 4), Bytes({0x11, 0x22, 0x33, 0x44})) << "the request's own xid";
    EXPECT_EQ(at(r, 8, 4), Bytes({0, 0, 0x80, 0})) << "secs 0, the request's flags";
    EXPECT_EQ(at(r, 12, 16), Bytes({0, 0, 0, 0, 10, 1, 0, 20, 10, 1, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(at(r, 28, 16),
              Bytes({0x02, 0x54, 0x57, 0, 0, 1, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0x0F}));
    EXPECT_EQ(at(r, 44, 9), Bytes({'l', 'i', 'n', 'e', '3', '-', 'p', 'c', 0}));
    EXPECT_EQ(at(r, 236, 4), Bytes({99, 130, 83, 99}));
    // The default order is 53, 54, 51, 1, 3, 6, 15. These options and End take 47 bytes, so the
    // reply would end at 287 without the zero fill to 300.
    EXPECT_EQ(options(r),
              Bytes({53, 1,   2,   54,  4,   10,  1,   0,   1,   51,  4,   255, 255, 255, 255, 1,
                     4,  255, 255, 255, 0,   3,   4,   10,  1,   0,   254, 6,   4,   10,  1,   0,
                     53, 15,  11,  'p', 'l', 'a', 'n', 't', '.', 'l', 'o', 'c', 'a', 'l', 255}));
}

// Option 55 orders what it names; what it asks for that the server has (the broadcast
// address, renewal and rebinding times of a finite lease) joins; what it does not name
// follows in the default order; what the server lacks (option 42) is left out.
TEST_F(DhcpReplyTest, ParameterListOrdersTheOptionsAndAddsThoseTheServerHas) {
    // Option 6 is named twice but must appear once. Option 3 is asked for, yet left out because
    // the router is unset below.
    const Bytes asked = {6, 42, 3, 28, 58, 59, 1, 6};
    fields.m_parameterList = asked;
    fields.m_nLeaseSeconds = 3600;
    fields.m_strDomainName.clear();
    fields.m_router = Ipv4Address();
    const Bytes r = build();
    EXPECT_EQ(options(r), Bytes({53,   1,  2, 54,  4,   10,  1, 0,  1, 6, 4, 10, 1,  0,  53, 28,
                                 4,    10, 1, 0,   255, 58,  4, 0,  0, 7, 8, 59, 4,  0,  0,  12,
                                 0x4E, 1,  4, 255, 255, 255, 0, 51, 4, 0, 0, 14, 16, 255}));
}

TEST_F(DhcpReplyTest, NakSaysOnlyWhoRefused) {
    // Mask, router, names and lease stay set in fields, so it is Build that has to leave them out
    // for this type.
    fields.m_nType = dhcp::kNak;
    fields.m_yourAddress = Ipv4Address();
    const Bytes r = build();
    EXPECT_EQ(at(r, 12, 16), Bytes(16, 0)) << "no addresses at all";
    EXPECT_EQ(at(r, 44, 64), Bytes(64, 0)) << "no server name";
    EXPECT_EQ(options(r), Bytes({53, 1, 6, 54, 4, 10, 1, 0, 1, 255}));
}

// An INFORM's ACK: the client keeps the address it has (ciaddr is echoed), no lease.
TEST_F(DhcpReplyTest, AckToAnInformEchoesCiaddrAndGivesNoLease) {
    request.bytes[12] = 10, request.bytes[13] = 1, request.bytes[14] = 0, request.bytes[15] = 20;
    fields.m_nType = dhcp::kAck;
    fields.m_yourAddress = Ipv4Address();
    fields.m_bLease = false;
    // The lease time is asked for on purpose: m_bLease must win over the client's list.
    const Bytes asked = {51, 28};
    fields.m_parameterList = asked;
    const Bytes r = build();
    EXPECT_EQ(at(r, 12, 8), Bytes({10, 1, 0, 20, 0, 0, 0, 0}));
    const Bytes o = options(r);
    EXPECT_EQ(at(o, 0, 9), Bytes({53, 1, 5, 54, 4, 10, 1, 0, 1}));
    EXPECT_EQ(at(o, 9, 6), Bytes({28, 4, 10, 1, 0, 255})) << "from the client's own address";
    // Counts raw bytes, not option codes. This works while no length or value in the reply is 51,
    // so an address ending in .51 in the fixture would break it.
    EXPECT_EQ(std::count(o.begin(), o.end(), 51), 0);
}

// Through a relay: giaddr and hops stay, so that the relay finds the client's link; a NAK
// asks the relay to broadcast.
TEST_F(DhcpReplyTest, RelayedRepliesKeepGiaddrAndHops) {
    request.bytes[3] = 2;
    // Clears the broadcast flag that SetUp sets, so the 0x80 expected in the NAK below can only
    // come from Build.
    request.bytes[10] = 0;
    request.bytes[24] = 10, request.bytes[25] = 99, request.bytes[26] = 0, request.bytes[27] = 1;
    Bytes r = build();
    EXPECT_EQ(r[3], 2);
    EXPECT_EQ(at(r, 10, 2), Bytes({0, 0}));
    EXPECT_EQ(at(r, 24, 4), Bytes({10, 99, 0, 1}));
    fields.m_nType = dhcp::kNak;
    r = build();
    EXPECT_EQ(at(r, 10, 2), Bytes({0x80, 0}));
    EXPECT_EQ(at(r, 24, 4), Bytes({10, 99, 0, 1}));

    BootpMessage boot;
    BuildBoundReply(boot, Ipv4Address({10, 1, 0, 20}), MacAddress({2, 0x54, 0x57, 0, 0, 1}),
                    Ipv4Address({255, 255, 255, 0}), Ipv4Address({10, 1, 0, 254}), 1, {});
    // The boot reply is built without the request, so hops and giaddr have to be carried over
    // afterwards.
    KeepRelayFields(boot, request);
    EXPECT_EQ(boot.bytes[3], 2);
    EXPECT_EQ(at(Bytes(boot.bytes.begin(), boot.bytes.end()), 24, 4), Bytes({10, 99, 0, 1}));
    EXPECT_EQ(at(Bytes(boot.bytes.begin(), boot.bytes.end()), 246, 6), Bytes({3, 4, 10, 1, 0, 254}))
        << "the gateway stays in option 3";
}

TEST_F(DhcpReplyTest, LongNamesAreCutToTheirFields) {
    fields.m_strHostName = QString(70, 'h');
    // The length byte of an option holds at most 255, so the 300 characters must be cut to that.
    fields.m_strDomainName = QString(300, 'd');
    const Bytes r = build();
    EXPECT_EQ(at(r, 44, 64), [] {
        Bytes b(63, 'h');
        b.push_back(0);
        return b;
    }()) << "a C string of 63 characters";
    const Bytes o = options(r);
    // Skips the nine bytes of options 53 and 54, then looks for the first byte 15. No length or
    // value before the domain name is 15, so the match is the option code and domain[1] its
    // length.
    const auto domain = std::find(o.begin() + 9, o.end(), 15);
    ASSERT_NE(domain, o.end());
    EXPECT_EQ(domain[1], 255);
    EXPECT_EQ(o.back(), 255);
    EXPECT_LE(r.size(), DhcpReply::kMaxSize);
}

} // namespace
