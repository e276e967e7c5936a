/*
 * Checks the EtherNet/IP and CIP codecs against byte sequences written out by hand. The tests go
 * from the outside in: encapsulation header, common packet items, CIP path, CIP request and reply,
 * then the identity item. For most formats the builder's output is compared with the fixed bytes
 * and the parser is run on those same bytes, so an error made alike in both cannot cancel out.
 * Shortened or malformed input then has to be refused.
 */
#include "wire/CipMessage.h"
#include "wire/CommonPacket.h"
#include "wire/EipConstants.h"
#include "wire/EncapsulationHeader.h"
#include "wire/IdentityItem.h"

#include <gtest/gtest.h>

// Each format as a value paired with its wire bytes, written out; then the bytes cut short,
// which every parser must refuse without reading past them.
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kHeaderBytes = {
    0x6F, 0x00,                                 // command SendRRData
    0x12, 0x00,                                 // length 18
    0x78, 0x56, 0x34, 0x12,                     // session 0x12345678
    0x00, 0x00, 0x00, 0x00,                     // status
    'a',  'b',  'c',  'd',  'e', 'f', 'g', 'h', // sender context
    0x00, 0x00, 0x00, 0x00,                     // options
};

TEST(EncapsulationHeaderTest, BuildsAndReadsTheWireLayout) {
    EncapsulationHeader h;
    h.command = eip::kCmdSendRRData;
    h.session = 0x12345678;
    h.senderContext = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // h.length is never set: the 18 in the expected header has to come from the size of the
    // payload. With the 24-byte header that makes 42.
    const Bytes message = BuildEncapsulationMessage(h, Bytes(18, 0xEE));
    ASSERT_EQ(message.size(), 42u);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 24), kHeaderBytes);
    EXPECT_EQ(EncapsulationMessageSize(message.data(), message.size()), 42u);

    EncapsulationHeader read;
    // Only the 24 header bytes are given, although length announces 18 more. Parsing the header
    // does not require the payload to have arrived.
    ASSERT_TRUE(ParseEncapsulationHeader(kHeaderBytes.data(), kHeaderBytes.size(), read));
    EXPECT_EQ(read.command, 0x6F);
    EXPECT_EQ(read.length, 18);
    EXPECT_EQ(read.session, 0x12345678u);
    EXPECT_EQ(read.senderContext, h.senderContext);
    for (std::size_t n = 0; n < 24; ++n) {
        EXPECT_FALSE(ParseEncapsulationHeader(kHeaderBytes.data(), n, read)) << n;
        // Zero means that the size cannot be told yet, since the header itself is incomplete.
        EXPECT_EQ(EncapsulationMessageSize(kHeaderBytes.data(), n), 0u) << n;
    }
}

// SendRRData data: handle 0, time-out 10, Null Address, Unconnected Data with 4 bytes.
const Bytes kRrBytes = {0, 0, 0, 0, 10, 0, 2, 0, 0x00, 0x00, 0, 0, 0xB2, 0x00, 4, 0, 1, 2, 3, 4};

TEST(CommonPacketTest, UnconnectedMessageRoundTrip) {
    Bytes built;
    AppendRrData(built, MakeUnconnectedRrData({1, 2, 3, 4}, 10));
    EXPECT_EQ(built, kRrBytes);
    RrData rr;
    ASSERT_TRUE(ParseRrData(kRrBytes.data(), kRrBytes.size(), rr));
    Bytes cip;
    ASSERT_TRUE(UnconnectedMessageOf(rr, cip));
    EXPECT_EQ(cip, Bytes({1, 2, 3, 4}));
    // The item count and each item's length say how much must follow, so any cut of the 20 bytes
    // is noticed, even one inside the last item's data.
    for (std::size_t n = 0; n < kRrBytes.size(); ++n)
        EXPECT_FALSE(ParseRrData(kRrBytes.data(), n, rr)) << n;
}

TEST(CommonPacketTest, OnlyNullAddressThenUnconnectedDataIsAnUnconnectedMessage) {
    Bytes cip;
    // The packet is made anew before each change, so each check sees just one departure from the
    // valid form.
    RrData rr = MakeUnconnectedRrData({9});
    rr.items[0].data = {0};
    EXPECT_FALSE(UnconnectedMessageOf(rr, cip)) << "null address with data";
    rr = MakeUnconnectedRrData({9});
    std::swap(rr.items[0], rr.items[1]);
    EXPECT_FALSE(UnconnectedMessageOf(rr, cip)) << "items swapped";
    rr = MakeUnconnectedRrData({9});
    rr.items.push_back({eip::kItemNullAddress, {}});
    EXPECT_FALSE(UnconnectedMessageOf(rr, cip)) << "three items";
}

TEST(CipPathTest, EightOrSixteenBitsAsTheValueNeeds) {
    struct Case {
        CipPath path;
        Bytes wire;
    };
    // Each part picks its own width: in the last path class 0xF5 takes one byte, while instance
    // 0x1234 and attribute 0x0300 take two. A 16-bit value has a pad byte after its segment type
    // and is little-endian, so 0x1234 becomes 0x25, 0x00, 0x34, 0x12.
    const std::vector<Case> cases = {
        {{0x70, 1, true, 0xA0}, {0x20, 0x70, 0x24, 0x01, 0x30, 0xA0}},
        {{0x01, 1, false, 0}, {0x20, 0x01, 0x24, 0x01}},
        {{0x0100, 1, true, 3}, {0x21, 0x00, 0x00, 0x01, 0x24, 0x01, 0x30, 0x03}},
        {{0xF5, 0x1234, true, 0x0300},
         {0x20, 0xF5, 0x25, 0x00, 0x34, 0x12, 0x31, 0x00, 0x00, 0x03}},
    };
    for (const Case& c : cases) {
        Bytes built;
        AppendCipPath(built, c.path);
        EXPECT_EQ(built, c.wire);
        CipPath read;
        ASSERT_TRUE(ParseCipPath(c.wire.data(), c.wire.size(), read));
        EXPECT_EQ(read, c.path);
        // A cut path is refused, except where the cut leaves class and instance whole.
        for (std::size_t n = 0; n < c.wire.size(); ++n) {
            // The first path cut to four bytes still reads as class 0x70, instance 1. As read is
            // used again for each cut, the parser must clear hasAttribute when no attribute
            // follows. The path without an attribute allows no cut at all.
            if (ParseCipPath(c.wire.data(), n, read)) {
                EXPECT_TRUE(c.path.hasAttribute && !read.hasAttribute &&
                            read.instance == c.path.instance)
                    << n;
            }
        }
    }
    const std::vector<Bytes> bad = {
        {0x24, 0x01, 0x20, 0x01},                         // instance before class
        {0x20, 0x01},                                     // no instance
        {0x20, 0x01, 0x24, 0x01, 0x30, 0x01, 0x30, 0x02}, // two attributes
        {0x91, 0x02, 'a', 'b'},                           // symbolic segment
        {0x20, 0x01, 0x2C, 0x01},                         // connection point instead of instance
    };
    for (const Bytes& b : bad) {
        CipPath read;
        EXPECT_FALSE(ParseCipPath(b.data(), b.size(), read));
    }
}

TEST(CipMessageTest, RequestAndReplyLayouts) {
    CipRequest request{eip::kSvcSetAttributeSingle, {0xF5, 1, true, 3}, {0x11, 0, 0, 0}};
    // The second byte counts the path in 16-bit words: 3 stands for the six bytes from 0x20 to
    // 0x03. What follows the path is data.
    const Bytes requestWire = {0x10, 0x03, 0x20, 0xF5, 0x24, 0x01, 0x30, 0x03, 0x11, 0, 0, 0};
    EXPECT_EQ(BuildCipRequest(request), requestWire);
    CipRequest readRequest;
    ASSERT_EQ(ParseCipRequest(requestWire.data(), requestWire.size(), readRequest),
              CipParseResult::Ok);
    EXPECT_EQ(readRequest.path, request.path);
    EXPECT_EQ(readRequest.data, request.data);
    EXPECT_EQ(ParseCipRequest(requestWire.data(), 1, readRequest), CipParseResult::Truncated);
    // Two bytes of head and six of path make eight, so seven are one short. This must be reported
    // as Truncated, not as a bad path.
    EXPECT_EQ(ParseCipRequest(requestWire.data(), 7, readRequest), CipParseResult::Truncated);
    const Bytes badPath = {0x0E, 0x01, 0x91, 0x00};
    EXPECT_EQ(ParseCipRequest(badPath.data(), badPath.size(), readRequest),
              CipParseResult::BadPath);
    // The service is filled in even though the path was refused, so the caller still knows what
    // was asked for.
    EXPECT_EQ(readRequest.service, 0x0E);

    CipReply reply{eip::kSvcGetAttributeSingle, eip::kCipAttributeNotSupported, {0x1234}, {7}};
    // The service comes back with the top bit set, 0x0E as 0x8E. After a zero byte and the status,
    // 1 counts the additional status words, and 0x1234 follows as 0x34, 0x12.
    const Bytes replyWire = {0x8E, 0x00, 0x14, 0x01, 0x34, 0x12, 0x07};
    EXPECT_EQ(BuildCipReply(reply), replyWire);
    CipReply readReply;
    ASSERT_TRUE(ParseCipReply(replyWire.data(), replyWire.size(), readReply));
    EXPECT_EQ(readReply.service, 0x0E);
    EXPECT_EQ(readReply.generalStatus, 0x14);
    EXPECT_EQ(readReply.additionalStatus, std::vector<std::uint16_t>{0x1234});
    EXPECT_EQ(readReply.data, Bytes{7});
    // Stops at six because the seventh byte is data, which has no length of its own. Only a cut
    // before the end of the additional status can be recognized.
    for (std::size_t n = 0; n < 6; ++n)
        EXPECT_FALSE(ParseCipReply(replyWire.data(), n, readReply)) << n;
    const Bytes noReplyBit = {0x0E, 0, 0, 0};
    EXPECT_FALSE(ParseCipReply(noReplyBit.data(), noReplyBit.size(), readReply));
    EXPECT_EQ(CipStatusText(0x05), "path destination unknown");
    // A status without a text of its own gives its number in hexadecimal.
    EXPECT_EQ(CipStatusText(0x7F), "general status 0x7f");
}

TEST(IdentityItemTest, RoundTripAndExactLength) {
    IdentityItem item;
    item.sinPort = 44818;
    item.sinAddress = 0x0A000114;
    item.vendorId = 0x1234;
    item.productName = "Adapter";
    item.revisionMajor = 2;
    item.revisionMinor = 5;
    item.serialNumber = 0xA1B2C3D4;
    item.state = 3;
    Bytes wire;
    AppendIdentityItem(wire, item);
    // 33 bytes up to and with the name's length byte, the name, then one byte of state.
    ASSERT_EQ(wire.size(), 34u + 7);
    // The socket address is big-endian, unlike the rest: family 2, port 44818 as 0xAF, 0x12,
    // address 10.0.1.20. The serial number below is little-endian, followed by the name length 7.
    EXPECT_EQ(Bytes(wire.begin() + 2, wire.begin() + 10),
              Bytes({0, 2, 0xAF, 0x12, 10, 0, 1, 0x14}));
    EXPECT_EQ(Bytes(wire.begin() + 28, wire.begin() + 33), Bytes({0xD4, 0xC3, 0xB2, 0xA1, 7}));
    IdentityItem read;
    ASSERT_TRUE(ParseIdentityItem(wire.data(), wire.size(), read));
    EXPECT_EQ(read.productName, "Adapter");
    EXPECT_EQ(read.sinAddress, item.sinAddress);
    EXPECT_EQ(read.state, 3);
    // The length byte in front of the name fixes the item's size, so one byte less and one byte
    // more are both refused.
    EXPECT_FALSE(ParseIdentityItem(wire.data(), wire.size() - 1, read));
    wire.push_back(0);
    EXPECT_FALSE(ParseIdentityItem(wire.data(), wire.size(), read)) << "a byte too many";
}

} // namespace
