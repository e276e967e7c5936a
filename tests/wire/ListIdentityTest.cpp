/*
 * Writes ListIdentity datagrams out by hand and checks that the wire code builds, reads or refuses
 * them as expected. The helpers nest: identityItem gives the body of one item, goodAnswer puts its
 * type and length in front, and answerWith adds the item count and the encapsulation header.
 * Counts and lengths are passed in separately from the bytes they describe, so a test can make one
 * of them lie while the rest stays right.
 */
#include "wire/ListIdentity.h"
#include "support/HandWrittenEip.h"

#include <gtest/gtest.h>

// ListIdentity over UDP: the request we broadcast and the answers anyone on the network may
// send back. The answers are written out by hand; the hostile ones are cut and bent from a
// good one.
namespace {

using namespace handwritten;

const Bytes kContext = {1, 2, 3, 4, 5, 6, 7, 8};

listidentity::Context context() {
    listidentity::Context c{};
    std::copy(kContext.begin(), kContext.end(), c.begin());
    return c;
}

const Bytes kName = {'I', '/', 'O'};

// protocol version 1, sockaddr 10.90.0.20:44818, vendor 0xFFF0, type 0x0C, product 0x0101,
// revision 1.5, status 0x0030, serial 0x57000001, "I/O", state 3.
Bytes identityItem() {
    // The port and address inside the sockaddr are high byte first, 0xAF12 being 44818, while the
    // numbers around it are low byte first. The 3 before the name is its length, the 3 after it
    // the state. The item is 37 bytes with the name length at offset 32, which the hostile cases
    // rely on.
    return cat({le16(1),
                {0, 2},
                {0xAF, 0x12},
                {10, 90, 0, 20},
                Bytes(8, 0),
                le16(0xFFF0),
                le16(0x0C),
                le16(0x0101),
                {1, 5},
                le16(0x0030),
                le32(0x57000001),
                {3},
                kName,
                {3}});
}

// count is written as given, not derived from items, so a test can promise more or fewer items
// than follow.
Bytes answerWith(const Bytes& items, unsigned count) {
    return encap(0x63, 0, cat({le16(count), items}), kContext);
}

Bytes goodAnswer() {
    const Bytes item = identityItem();
    return answerWith(cat({le16(0x0C), le16(unsigned(item.size())), item}), 1);
}

bool parses(const Bytes& b) {
    listidentity::Answer a;
    return listidentity::ParseAnswer(b.data(), b.size(), a);
}

TEST(ListIdentityTest, RequestIsAHeaderWithNothingAfterIt) {
    EXPECT_EQ(listidentity::BuildRequest(context()), encap(0x63, 0, {}, kContext));
    const Bytes request = encap(0x63, 0, {}, kContext);
    listidentity::Context seen{};
    EXPECT_TRUE(listidentity::IsRequest(request.data(), request.size(), &seen));
    EXPECT_EQ(seen, context());
    const Bytes other = encap(0x64, 0, {}, kContext);
    EXPECT_FALSE(listidentity::IsRequest(other.data(), other.size()));
    EXPECT_FALSE(listidentity::IsRequest(request.data(), request.size() - 1));
}

// The first two context bytes are the Max Response Delay, low byte first; what a device
// makes of it is the bound it waits within.
TEST(ListIdentityTest, MaxResponseDelayIsTheContextsFirstTwoBytes) {
    listidentity::Context c = context();
    listidentity::SetMaxResponseDelay(c, 500);
    EXPECT_EQ(Bytes(c.begin(), c.end()), Bytes({0xF4, 0x01, 3, 4, 5, 6, 7, 8}))
        << "the other six bytes are left as they were";
    EXPECT_EQ(listidentity::MaxResponseDelay(c), 500);
    // The untouched context starts with 1 and 2, which read low byte first as 0x0201, or 513.
    EXPECT_EQ(listidentity::MaxResponseDelay(context()), 0x0201);
    EXPECT_EQ(listidentity::BuildRequest(c), encap(0x63, 0, {}, Bytes(c.begin(), c.end())));

    // Zero gives 2000, 1 to 499 are raised to 500, and from 500 up the value stands. The pairs sit
    // on both sides of each edge.
    const std::pair<std::uint16_t, int> bounds[] = {
        {0, 2000}, {1, 500}, {499, 500}, {500, 500}, {501, 501}, {1000, 1000}, {65535, 65535}};
    for (const auto& [asked, bound] : bounds)
        EXPECT_EQ(listidentity::ResponseDelayBoundMs(asked), bound) << asked;
}

TEST(ListIdentityTest, AnswerIsReadFieldByField) {
    const Bytes b = goodAnswer();
    listidentity::Answer a;
    ASSERT_TRUE(listidentity::ParseAnswer(b.data(), b.size(), a));
    EXPECT_EQ(a.context, context());
    EXPECT_EQ(a.identity.sinPort, 44818);
    EXPECT_EQ(a.identity.sinAddress, 0x0A5A0014u);
    EXPECT_EQ(a.identity.vendorId, 0xFFF0);
    EXPECT_EQ(a.identity.deviceType, 0x0C);
    EXPECT_EQ(a.identity.productCode, 0x0101);
    EXPECT_EQ(a.identity.revisionMajor, 1);
    EXPECT_EQ(a.identity.revisionMinor, 5);
    EXPECT_EQ(a.identity.status, 0x0030);
    EXPECT_EQ(a.identity.serialNumber, 0x57000001u);
    EXPECT_EQ(a.identity.productName, "I/O");
    EXPECT_EQ(a.identity.state, 3);
}

TEST(ListIdentityTest, BuiltAnswerReadsBackTheSame) {
    IdentityItem item;
    item.vendorId = 7;
    item.serialNumber = 0xDEADBEEF;
    item.productName = std::string(40, 'x');
    const Bytes b = listidentity::BuildAnswer(item, context());
    listidentity::Answer a;
    ASSERT_TRUE(listidentity::ParseAnswer(b.data(), b.size(), a));
    EXPECT_EQ(a.identity.vendorId, 7);
    EXPECT_EQ(a.identity.serialNumber, 0xDEADBEEFu);
    EXPECT_EQ(a.identity.productName, std::string(40, 'x'));
}

TEST(ListIdentityTest, AnItemBeforeTheIdentityIsPassedOver) {
    const Bytes item = identityItem();
    // The parser has to step over the first item by that item's own length, 2, to land on the type
    // field of the identity.
    const Bytes b = answerWith(
        cat({le16(0x86), le16(2), {9, 9}, le16(0x0C), le16(unsigned(item.size())), item}), 2);
    EXPECT_TRUE(parses(b));
}

TEST(ListIdentityTest, EveryCutOfAGoodAnswerIsRefused) {
    const Bytes good = goodAnswer();
    // Starts at the empty datagram and stops one byte short of the whole. Once a cut is long
    // enough to hold the header's length field, that field still announces all 43 data bytes, so
    // the sizes cannot agree.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(parses(Bytes(good.begin(), good.begin() + long(n)))) << n << " bytes";
}

TEST(ListIdentityTest, HostileAnswersAreRefused) {
    const Bytes item = identityItem();
    const Bytes oneItem = cat({le16(0x0C), le16(unsigned(item.size())), item});
    // Rewrites only the header's length field, low byte first, and leaves the datagram's size
    // alone. The true value is 43: two bytes of count, four of type and length, 37 of item. The
    // cases below announce 137 and 37 instead.
    auto withLength = [&](unsigned length) {
        Bytes b = goodAnswer();
        b[2] = std::uint8_t(length);
        b[3] = std::uint8_t(length >> 8);
        return b;
    };
    Bytes badStatus = goodAnswer();
    // Offset 8 is the low byte of the encapsulation status, where zero means success.
    badStatus[8] = 1;
    Bytes badName = item;
    badName[32] = 200; // the name's length byte promises more than the item holds
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // An item length one short, 36, leaves the state byte outside the item. The byte after the
    // items is added behind a finished frame, so the header still says 43 while 44 data bytes
    // arrive.
    const std::vector<Case> cases = {
        {"item count 65535", answerWith(oneItem, 0xFFFF)},
        {"item count 2, one item", answerWith(oneItem, 2)},
        {"item count 0", answerWith({}, 0)},
        {"no identity item", answerWith(cat({le16(0x86), le16(2), {9, 9}}), 1)},
        {"item length past the end", answerWith(cat({le16(0x0C), le16(0xFFFF), item}), 1)},
        {"item length short of the identity",
         answerWith(cat({le16(0x0C), le16(unsigned(item.size() - 1)), item}), 1)},
        {"name length past the item",
         answerWith(cat({le16(0x0C), le16(unsigned(badName.size())), badName}), 1)},
        {"header length longer than the datagram", withLength(unsigned(item.size() + 100))},
        {"header length shorter than the datagram", withLength(unsigned(item.size()))},
        {"a byte after the items", cat({goodAnswer(), {0}})},
        {"another command", encap(0x64, 0, cat({le16(1), oneItem}), kContext)},
        {"error status", badStatus},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parses(c.bytes)) << c.what;
}

} // namespace
