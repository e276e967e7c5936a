/*
 * Checks the bounds of ByteReader and ByteWriter along with the byte orders they use. Both carry a
 * failure state: an access that does not fit clears ok(), and a later u8() then has no effect. The
 * tests therefore make the valid accesses first and overrun last, and take a fresh object to go
 * on.
 */
#include "common/Bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteReader, ReadsEachByteOrderAndStopsAtTheEnd) {
    const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                        0x08, 0x09, 0x0A, 0x0B, 0x0C, 0xFF};
    ByteReader in(data.data(), data.size());
    // Bytes 01 02 read big-endian give 0x0102, and 03 04 read little-endian give 0x0403. The reads
    // take 2 + 2 + 4 + 4 + 1 = 13 bytes, all of data.
    EXPECT_EQ(in.be16(), 0x0102);
    EXPECT_EQ(in.le16(), 0x0403);
    EXPECT_EQ(in.be32(), 0x05060708u);
    EXPECT_EQ(in.le32(), 0x0C0B0A09u);
    EXPECT_EQ(in.peek(), 0xFF);
    EXPECT_EQ(in.u8(), 0xFF);
    EXPECT_TRUE(in.ok());
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(in.peek(), 0) << "a look at the end is no read";
    EXPECT_TRUE(in.ok());
}

// A read that does not fit gives zero, takes nothing and fails the reader for good, so a codec
// that asks ok() once at the end cannot have used a byte from beyond the data.
TEST(ByteReader, AReadPastTheEndFailsAndStaysFailed) {
    struct Case {
        const char* what;
        std::size_t size;
        void (*read)(ByteReader&);
    };
    // Each case asks for exactly one byte or position more than its size allows.
    const Case cases[] = {
        {"u8 of none", 0, [](ByteReader& r) { EXPECT_EQ(r.u8(), 0); }},
        {"be16 of one", 1, [](ByteReader& r) { EXPECT_EQ(r.be16(), 0); }},
        {"le32 of three", 3, [](ByteReader& r) { EXPECT_EQ(r.le32(), 0u); }},
        {"take of more", 4, [](ByteReader& r) { EXPECT_TRUE(r.take(5).empty()); }},
        {"skip of more", 4, [](ByteReader& r) { r.skip(5); }},
        {"sub of more", 2, [](ByteReader& r) { EXPECT_FALSE(r.sub(3).ok()); }},
        {"at beyond", 2, [](ByteReader& r) { r.at(3); }},
    };
    const Bytes data = {0xAA, 0xBB, 0xCC, 0xDD};
    for (const Case& c : cases) {
        // Where c.size is less than data holds, an overrun would pick up a real non-zero byte and
        // show.
        ByteReader in(data.data(), c.size);
        c.read(in);
        EXPECT_FALSE(in.ok()) << c.what;
        EXPECT_EQ(in.u8(), 0) << c.what << ": later reads give nothing";
        EXPECT_FALSE(in.ok()) << c.what;
    }
    ByteReader none(nullptr, 100);
    EXPECT_EQ(none.size(), 0u) << "no data is no bytes, whatever the size says";
    EXPECT_EQ(none.u8(), 0);
    EXPECT_FALSE(none.ok());
}

TEST(ByteReader, SubReadersAndCopiesKeepTheirBounds) {
    const Bytes data = {1, 2, 3, 4, 5, 6};
    ByteReader in(data.data(), data.size());
    in.skip(1);
    // The parent gives up bytes 2, 3 and 4 at once, so it stands at 4 and stays ok though the part
    // then fails.
    ByteReader part = in.sub(3);
    EXPECT_EQ(part.be16(), 0x0203);
    EXPECT_EQ(part.be16(), 0) << "the sub-reader ends with its three bytes";
    EXPECT_FALSE(part.ok());
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.position(), 4u);
    std::array<std::uint8_t, 3> out{9, 9, 9};
    in.copyTo(out);
    EXPECT_EQ(out, (std::array<std::uint8_t, 3>{0, 0, 0})) << "too few left: zeros, not a part";
    EXPECT_FALSE(in.ok());
    ByteReader again(data.data(), data.size());
    EXPECT_EQ(again.at(4).takeVector(2), Bytes({5, 6}));
    EXPECT_TRUE(again.ok());
}

TEST(ByteWriter, AFixedBufferTakesNothingBeyondItsSize) {
    std::array<std::uint8_t, 7> buffer{};
    buffer.fill(0xEE);
    // The writer is told of 6 of the 7 bytes; the last is a guard that must keep its 0xEE.
    ByteWriter out(buffer.data(), 6);
    out.be16(0x0102).le16(0x0403).u8(5);
    EXPECT_TRUE(out.ok());
    out.be16(0x0607); // one byte left: nothing is written
    EXPECT_FALSE(out.ok());
    // One byte would still fit, but a failed writer takes no more.
    out.u8(9);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 7>{1, 2, 3, 4, 5, 0xEE, 0xEE}));
    ByteWriter placed(buffer.data(), buffer.size());
    placed.at(5).be16(0xABCD);
    EXPECT_TRUE(placed.ok());
    EXPECT_EQ(buffer[5], 0xAB);
    EXPECT_EQ(buffer[6], 0xCD);
    placed.at(8);
    EXPECT_FALSE(placed.ok());
}

TEST(ByteWriter, AVectorGrowsAndLengthsArePatchedInPlace) {
    Bytes out = {0x99};
    ByteWriter w(out);
    // le16(0) holds the place of a length that patchLe16 fills in afterwards. Its offset is 1
    // because offsets count from the start of the vector, where 0x99 already stands.
    w.le16(0).be32(0x01020304).zeros(2).bytes(Bytes{7, 8});
    w.patchLe16(1, 0x0A0B);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(out, Bytes({0x99, 0x0B, 0x0A, 1, 2, 3, 4, 0, 0, 7, 8}));
    EXPECT_EQ(w.position(), out.size());
    // The patch needs offsets 10 and 11, but the vector has 11 bytes and ends at offset 10.
    w.patchLe16(10, 1); // would run past the end
    EXPECT_FALSE(w.ok());
}

} // namespace
