#include "wire/ModbusFrames.h"
#include "wire/DeviceIdentityText.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ModbusFrames, RequestsByteByByte) {
    std::uint8_t f[32];
    ASSERT_EQ(modbus::BuildReadInputRegisters(f, 0x1234, 0x1005, 17), 12);
    EXPECT_EQ(Bytes(f, f + 12), Bytes({0x12, 0x34, 0, 0, 0, 6, 1, 4, 0x10, 0x05, 0, 17}));
    ASSERT_EQ(modbus::BuildDiagnostic(f, 0xFFFF, 1, 0), 12);
    EXPECT_EQ(Bytes(f, f + 12), Bytes({0xFF, 0xFF, 0, 0, 0, 6, 1, 8, 0, 1, 0, 0}));
    const std::uint16_t on = 1;
    ASSERT_EQ(modbus::BuildWriteRegisters(f, 0, 0x1045, {&on, 1}), 15);
    EXPECT_EQ(Bytes(f, f + 15),
              Bytes({0, 0, 0, 0, 0, 9, 1, 0x10, 0x10, 0x45, 0, 1, 2, 0x00, 0x01}));
    const std::uint16_t two[] = {0xABCD, 0x0102};
    ASSERT_EQ(modbus::BuildWriteRegisters(f, 7, 0x1046, two), 17);
    EXPECT_EQ(Bytes(f + 4, f + 17),
              Bytes({0, 11, 1, 0x10, 0x10, 0x46, 0, 2, 4, 0xAB, 0xCD, 0x01, 0x02}));
}

TEST(ModbusFrames, BuildersRefuseWhatDoesNotFit) {
    // Each builder with room for its frame, then one byte less, which it must refuse
    // without writing past the end.
    const std::uint16_t values[modbus::kMaxWriteRegisters + 1] = {};
    const std::span<const std::uint16_t> most(values, modbus::kMaxWriteRegisters);
    struct Case {
        const char* what;
        int size;
        std::function<int(std::span<std::uint8_t>)> build;
    };
    const Case cases[] = {
        {"read", 12, [](auto out) { return modbus::BuildReadInputRegisters(out, 1, 2, 3); }},
        {"diagnostic", 12, [](auto out) { return modbus::BuildDiagnostic(out, 1, 1, 0); }},
        {"write one", 15,
         [&](auto out) { return modbus::BuildWriteRegisters(out, 1, 2, most.first(1)); }},
        {"write the most", modbus::kMaxFrameSize - 1,
         [&](auto out) { return modbus::BuildWriteRegisters(out, 1, 2, most); }},
    };
    for (const Case& c : cases) {
        Bytes out(std::size_t(c.size) + 1, 0xAA);
        EXPECT_EQ(c.build(out), c.size) << c.what;
        EXPECT_EQ(out.back(), 0xAA) << c.what;
        Bytes shortOut(std::size_t(c.size) + 1, 0xAA);
        EXPECT_EQ(c.build(std::span(shortOut).first(std::size_t(c.size) - 1)), 0) << c.what;
        EXPECT_EQ(shortOut[std::size_t(c.size) - 1], 0xAA) << c.what;
        EXPECT_EQ(c.build({}), 0) << c.what;
    }
    // One register more than a frame carries is refused, whatever the room.
    std::uint8_t big[512];
    EXPECT_EQ(modbus::BuildWriteRegisters(big, 1, 2, values), 0);
}

TEST(ModbusFrames, FrameLengthFromTheHeader) {
    const std::pair<Bytes, int> cases[] = {
        {{}, 0},
        {{0, 1, 0, 0, 0}, 0}, // header not complete yet
        {{0, 1, 0, 0, 0, 5}, 11},
        {{0, 1, 0, 0, 0, 2}, 8},  // unit and function code alone
        {{0, 1, 0, 0, 0, 1}, -1}, // no room for a function code
        {{0, 1, 0, 0, 0, 0}, -1},
        {{0, 1, 0, 0, 0, 254}, 260}, // the largest frame
        {{0, 1, 0, 0, 0, 255}, -1},
        {{0, 1, 0, 0, 0xFF, 0xFF}, -1},
    };
    for (const auto& [bytes, length] : cases)
        EXPECT_EQ(modbus::FrameLength(bytes.data(), bytes.size()), length) << bytes.size();
}

TEST(ModbusFrames, DeviceInformationTexts) {
    EXPECT_EQ(DeviceIdentityText::Revision(modbus::RevisionOf(0x0105)), "1.005");
    EXPECT_EQ(DeviceIdentityText::Revision(modbus::RevisionOf(0x0A0F)), "10.015");
    EXPECT_EQ(DeviceIdentityText::Revision(modbus::RevisionOf(0x0000)), "0.000");
    EXPECT_EQ(DeviceIdentityText::Revision(modbus::RevisionOf(0xFFFF)), "255.255");
    EXPECT_EQ(modbus::ReleaseDateText(0x0813, 0x2018), "(08/13/2018)");
    EXPECT_EQ(modbus::ReleaseDateText(0x1231, 0x1999), "(12/31/1999)");
    EXPECT_EQ(modbus::ReleaseDateText(0x0A0B, 0x00FF), "(0A/0B/00FF)");

    struct Case {
        std::uint16_t length;
        Bytes bytes;
        const char* name;
    };
    Bytes full(32, 'x');
    full[31] = 'y';
    const Case cases[] = {
        {0, {'A', 'B', 0}, ""},
        {10, {'A', 'B', 'C', 0, 'D'}, "ABC"},                     // the text before the zero byte
        {2, {'A', 'B', 'C', 0}, "AB"},                            // cut to the length
        {40, full, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxy"},           // 32 bytes, no zero among them
        {40, Bytes(40, 'z'), "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"}, // never past 32 bytes
        {5, {}, ""},
        {6, {'W', 'i', 'd', 'g', 0xE9, 't', 0}, "Widg\u00e9t"}, // Latin-1, not UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(modbus::AdapterNameText(c.length, c.bytes.data(), c.bytes.size()), c.name)
            << c.name;
}

} // namespace

#include "wire/CModbusAnswerAssembler.h"

namespace {

TEST(ModbusAnswerAssembler, FramesAreCutFromTheStreamByTheirLength) {
    const Bytes first = {0, 1, 0, 0, 0, 5, 1, 4, 2, 0x12, 0x34};
    const Bytes second = {0, 2, 0, 0, 0, 3, 1, 0x84, 2};
    CModbusAnswerAssembler a;
    // Byte by byte: complete only with the last byte.
    for (std::size_t i = 0; i + 1 < first.size(); ++i)
        EXPECT_FALSE(a.Append(&first[i], 1)) << i;
    EXPECT_TRUE(a.Append(&first.back(), 1));
    EXPECT_EQ(Bytes(a.answer(), a.answer() + a.answerSize()), first);
    EXPECT_EQ(modbus::AnswerRegister(a.answer(), a.answerSize(), 0), 0x1234);
    EXPECT_EQ(modbus::AnswerRegister(a.answer(), a.answerSize(), 1), 0) << "beyond the answer";

    // Two frames and the start of a third in one segment: the second is the answer.
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    both.insert(both.end(), {0, 3, 0});
    EXPECT_TRUE(a.Append(both.data(), both.size()));
    EXPECT_EQ(Bytes(a.answer(), a.answer() + a.answerSize()), second);
    const Bytes rest = {0, 0, 3, 1, 8, 0};
    EXPECT_TRUE(a.Append(rest.data(), rest.size()));
    EXPECT_EQ(a.answer()[1], 3);

    // An impossible length drops what was collected; the next frame is read cleanly.
    const Bytes garbage = {9, 9, 0, 0, 0xFF, 0xFF, 1, 4};
    EXPECT_FALSE(a.Append(garbage.data(), garbage.size()));
    EXPECT_TRUE(a.Append(first.data(), first.size()));
    EXPECT_EQ(a.answer()[1], 1);

    // More than the assembler holds at once: three largest frames and half of a fourth in
    // one segment. Each is cut whole; the half waits for the rest.
    Bytes stream;
    for (std::uint8_t t = 1; t <= 4; ++t) {
        Bytes frame(modbus::kMaxFrameSize, t);
        frame[0] = 0;
        frame[1] = t;
        frame[2] = frame[3] = frame[4] = 0;
        frame[5] = modbus::kMaxFrameSize - 6;
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const std::size_t firstPart = 3 * modbus::kMaxFrameSize + modbus::kMaxFrameSize / 2;
    EXPECT_TRUE(a.Append(stream.data(), firstPart));
    EXPECT_EQ(Bytes(a.answer(), a.answer() + a.answerSize()),
              Bytes(stream.begin() + 2 * modbus::kMaxFrameSize,
                    stream.begin() + 3 * modbus::kMaxFrameSize));
    EXPECT_FALSE(a.Append(stream.data() + firstPart, modbus::kMaxFrameSize / 2 - 1));
    EXPECT_TRUE(a.Append(&stream.back(), 1));
    EXPECT_EQ(Bytes(a.answer(), a.answer() + a.answerSize()),
              Bytes(stream.end() - modbus::kMaxFrameSize, stream.end()));
}

} // namespace
