#pragma once

#include "wire/DeviceIdentity.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

// The Modbus TCP frames the program sends, and the pieces of an answer it reads. Every
// multi-byte field is big-endian.
namespace modbus {

// The unit every request names, and the function codes: one table for the program and the
// simulator.
inline constexpr std::uint8_t kUnitId = 1;
inline constexpr std::uint8_t kFnReadInputRegisters = 0x04;
inline constexpr std::uint8_t kFnDiagnostics = 0x08;
inline constexpr std::uint8_t kFnWriteMultipleRegisters = 0x10;
// Set in the function code of an exception answer.
inline constexpr std::uint8_t kExceptionFlag = 0x80;
// Diagnostics sub-function 1, Restart Communications Option: echoed, then the device restarts.
inline constexpr std::uint16_t kDiagRestartCommunications = 0x0001;
// Diagnostics sub-function 0, Return Query Data: the request is echoed unchanged.
inline constexpr std::uint16_t kDiagReturnQueryData = 0x0000;

// Where the fields of a frame sit. The MBAP header comes first in every frame.
inline constexpr int kOffTransaction = 0;
inline constexpr int kOffProtocol = 2;
inline constexpr int kOffLength = 4; // counts the unit and the PDU after it
inline constexpr int kOffUnit = 6;
inline constexpr int kOffFunction = 7;
// Requests for functions 4 and 16: the first register and how many.
inline constexpr int kOffFirstRegister = 8;
inline constexpr int kOffQuantity = 10;
// Function 16 then carries a byte count and the values.
inline constexpr int kOffWriteByteCount = 12;
inline constexpr int kOffWriteValues = 13;
// Function 8: the sub-function and its data word.
inline constexpr int kOffSubFunction = 8;
inline constexpr int kOffDiagnosticData = 10;
// A function 4 answer: a byte count, then the register values.
inline constexpr int kOffAnswerByteCount = 8;
inline constexpr int kOffAnswerValues = 9;

inline constexpr int kMbapHeaderSize = 6; // transaction, protocol, length
inline constexpr int kReadRequestSize = 12;
inline constexpr int kDiagnosticSize = 12;
inline constexpr int kMaxFrameSize = 260; // the largest Modbus TCP frame
// The most registers one function 16 request may write, so that it fits the largest frame.
inline constexpr int kMaxWriteRegisters = 123;

// Each writes its frame at the start of out and returns the frame's length: 12, 12 and
// 13 + 2n for n values. 0 when the frame does not fit out, or for more values than one
// frame can carry; what out then holds is not a frame.
int BuildReadInputRegisters(std::span<std::uint8_t> out, std::uint16_t transaction,
                            std::uint16_t first, std::uint16_t quantity);
int BuildDiagnostic(std::span<std::uint8_t> out, std::uint16_t transaction,
                    std::uint16_t subFunction, std::uint16_t data);
int BuildWriteRegisters(std::span<std::uint8_t> out, std::uint16_t transaction, std::uint16_t first,
                        std::span<const std::uint16_t> values);

// How long the frame at the start of these bytes is, once its header is in: 0 while fewer
// than 6 bytes are there, -1 when the header's length field is impossible for Modbus TCP.
int FrameLength(const std::uint8_t* data, std::size_t size);

// The device information: the revision register holds the major number in its high byte
// and the minor number in its low byte; the date's digits are hexadecimal digits.
DeviceIdentity::Revision RevisionOf(std::uint16_t revision);
QString ReleaseDateText(std::uint16_t monthDay, std::uint16_t year); // "(%02X/%02X/%04X)"
// The adapter name: ISO-8859-1 bytes up to the first zero (at most 32), cut to length
// characters.
QString AdapterNameText(std::uint16_t length, const std::uint8_t* bytes, std::size_t size);

// Register value index of a read answer of size bytes; 0 when the answer is too short.
std::uint16_t AnswerRegister(const std::uint8_t* answer, int size, int index);
// The adapter name from the answer to the 17-register name read: the length register, then
// the name's bytes.
QString AdapterNameFromAnswer(const std::uint8_t* answer, int size);

} // namespace modbus
