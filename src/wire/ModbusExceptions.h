#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// A Modbus exception answer: the request's function code with the top bit set, then one
// exception code. It is how a device says no, as opposed to not answering at all.
namespace modbus {

inline constexpr int kExceptionAnswerSize = 9; // MBAP header, function, code
inline constexpr int kExceptionCodeOffset = 8;

inline constexpr std::uint8_t kExIllegalFunction = 0x01;
inline constexpr std::uint8_t kExIllegalDataAddress = 0x02;
inline constexpr std::uint8_t kExIllegalDataValue = 0x03;
inline constexpr std::uint8_t kExServerDeviceFailure = 0x04;
inline constexpr std::uint8_t kExAcknowledge = 0x05;
inline constexpr std::uint8_t kExServerDeviceBusy = 0x06;
inline constexpr std::uint8_t kExMemoryParityError = 0x08;
inline constexpr std::uint8_t kExGatewayPathUnavailable = 0x0A;
inline constexpr std::uint8_t kExGatewayTargetFailed = 0x0B;

// True when the frame of size bytes is an exception answer to the given function (without
// the top bit); then code holds the exception code.
bool ExceptionOf(const std::uint8_t* frame, int size, std::uint8_t function, std::uint8_t& code);

// Readable text of an exception code, for messages and logs: "illegal data address".
QString ExceptionText(std::uint8_t code);

} // namespace modbus
