/*
 * Checks how a failed device request is classified and put into words, and which Modbus frames
 * count as a refusal by the device. DeviceFailure values come from their factory functions and are
 * compared by text and by Failed and DeviceRefused, while modbus::ExceptionOf is fed hand-made
 * frames.
 */
#include "net/DeviceFailure.h"
#include "wire/ModbusExceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceFailure, TextsNameTheReasonAndTheDevicesCodes) {
    // Codes are printed in hexadecimal at a fixed width, so the extended word 0x2 comes out as
    // 0x0002. The Modbus function byte (0x84, 0x90) does not appear in the text.
    const std::pair<DeviceFailure, const char*> cases[] = {
        {DeviceFailure(), "no failure"},
        {DeviceFailure::NotSent(QStringLiteral("not an IPv4 address")),
         "not sent: not an IPv4 address"},
        {DeviceFailure::Refused(), "connection refused"},
        {DeviceFailure::Closed(), "connection closed"},
        {DeviceFailure::Network(QStringLiteral("Network unreachable")),
         "network error: Network unreachable"},
        {DeviceFailure::NoAnswer(500), "no answer within 500 ms"},
        {DeviceFailure::Malformed(QStringLiteral("no whole frame came")),
         "malformed answer: no whole frame came"},
        {DeviceFailure::Cip(0x0E),
         "the device refused: general status 0x0E (attribute not settable)"},
        {DeviceFailure::Cip(0x0C, {0x8001, 0x2}),
         "the device refused: general status 0x0C, extended status 0x8001 0x0002"},
        {DeviceFailure::Modbus(0x84, 0x02),
         "the device refused: Modbus exception 02 (illegal data address)"},
        {DeviceFailure::Modbus(0x90, 0x04),
         "the device refused: Modbus exception 04 (server device failure)"},
        {DeviceFailure::Modbus(0x90, 0x7F),
         "the device refused: Modbus exception 7F (unknown exception)"},
    };
    for (const auto& [failure, text] : cases)
        EXPECT_EQ(failure.Text().toStdString(), text);
}

TEST(DeviceFailure, RefusalsAreKeptApartFromTransportFailures) {
    for (const DeviceFailure& f : {DeviceFailure::Refused(), DeviceFailure::Closed(),
                                   DeviceFailure::NoAnswer(50), DeviceFailure::Malformed("x"),
                                   DeviceFailure::NotSent("x"), DeviceFailure::Network("x")}) {
        EXPECT_TRUE(f.Failed()) << f.Text().toStdString();
        EXPECT_FALSE(f.DeviceRefused()) << f.Text().toStdString();
    }
    // A refusal is still a failure, so both questions are true for it. What sets it apart is that
    // the device did answer.
    for (const DeviceFailure& f : {DeviceFailure::Cip(0x02), DeviceFailure::Modbus(0x84, 1)}) {
        EXPECT_TRUE(f.Failed()) << f.Text().toStdString();
        EXPECT_TRUE(f.DeviceRefused()) << f.Text().toStdString();
    }
    EXPECT_FALSE(DeviceFailure().Failed());
}

TEST(ModbusExceptions, OnlyAWholeExceptionAnswerToTheFunctionAsked) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> frame;
        bool exception;
    };
    // In the first frame the length field 0, 3 counts the unit 1, the function 0x84 (0x04 with the
    // high bit set) and the code 2. The last frame claims 4 bytes but brings the same three.
    const Case cases[] = {
        {"exception 02 to function 4", {0, 1, 0, 0, 0, 3, 1, 0x84, 2}, true},
        {"the answer itself", {0, 1, 0, 0, 0, 5, 1, 0x04, 2, 0, 1}, false},
        {"exception to function 3", {0, 1, 0, 0, 0, 3, 1, 0x83, 2}, false},
        {"code missing", {0, 1, 0, 0, 0, 2, 1, 0x84}, false},
        {"length field says more", {0, 1, 0, 0, 0, 4, 1, 0x84, 2}, false},
    };
    for (const Case& c : cases) {
        // 0xEE is no code used in the frames, so a write to it for a frame that is no exception
        // would show.
        std::uint8_t code = 0xEE;
        EXPECT_EQ(modbus::ExceptionOf(c.frame.data(), int(c.frame.size()), 0x04, code), c.exception)
            << c.what;
        EXPECT_EQ(code, c.exception ? 2 : 0xEE) << c.what << ": untouched unless an exception";
    }
}

} // namespace
