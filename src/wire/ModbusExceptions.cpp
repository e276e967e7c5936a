/*
 * Recognises a Modbus exception answer to a given function and puts its code into words.
 * ExceptionOf compares the frame size, the length field and the function byte, but not the
 * transaction or the unit, so a caller that needs those matched must compare them itself.
 */
#include "ModbusExceptions.h"

#include "common/Bytes.h"
#include "wire/ModbusFrames.h"

namespace modbus {

bool ExceptionOf(const std::uint8_t* frame, int size, std::uint8_t function, std::uint8_t& code) {
    // Also turns away a negative size before the cast below.
    if (size != kExceptionAnswerSize)
        return false;
    ByteReader in(frame, std::size_t(size));
    const std::uint16_t length = in.at(kOffLength).be16();
    // For function 0x04 this byte must be 0x84; a plain 0x04 gives false, and code keeps its old
    // value.
    const std::uint8_t answered = in.at(kOffFunction).u8();
    const std::uint8_t exception = in.at(kExceptionCodeOffset).u8();
    // The length field counts the unit, the function and the code: 3.
    if (!in.ok() || length != kExceptionAnswerSize - kOffUnit ||
        answered != (function | kExceptionFlag))
        return false;
    code = exception;
    return true;
}

QString ExceptionText(std::uint8_t code) {
    switch (code) {
    case kExIllegalFunction:
        return QStringLiteral("illegal function");
    case kExIllegalDataAddress:
        return QStringLiteral("illegal data address");
    case kExIllegalDataValue:
        return QStringLiteral("illegal data value");
    case kExServerDeviceFailure:
        return QStringLiteral("server device failure");
    case kExAcknowledge:
        return QStringLiteral("acknowledge");
    case kExServerDeviceBusy:
        return QStringLiteral("server device busy");
    case kExMemoryParityError:
        return QStringLiteral("memory parity error");
    case kExGatewayPathUnavailable:
        return QStringLiteral("gateway path unavailable");
    case kExGatewayTargetFailed:
        return QStringLiteral("gateway target device failed to respond");
    // Codes without a case, such as 0x07, still get a text.
    default:
        return QStringLiteral("unknown exception");
    }
}

} // namespace modbus
