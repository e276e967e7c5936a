#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The Modbus TCP frames the program sends, and the pieces of an answer it reads. Every
// multi-byte field is big-endian.
namespace modbus {

inline constexpr int kMbapHeaderSize = 6; // transaction, protocol, length
inline constexpr int kReadRequestSize = 12;
inline constexpr int kDiagnosticSize = 12;
inline constexpr int kMaxFrameSize = 260; // the largest Modbus TCP frame
inline constexpr int kAnswerFunctionOffset = 7;
inline constexpr int kAnswerValuesOffset = 9; // register values of a read answer

// Each returns the frame's length: 12, 12 and 13 + 2n. The write builder takes n values.
int BuildReadInputRegisters(std::uint8_t* out, std::uint16_t transaction, std::uint16_t first,
                            std::uint16_t quantity);
int BuildDiagnostic(std::uint8_t* out, std::uint16_t transaction, std::uint16_t subFunction,
                    std::uint16_t data);
int BuildWriteRegisters(std::uint8_t* out, std::uint16_t transaction, std::uint16_t first,
                        std::uint16_t n, const std::uint16_t* values);

// How long the frame at the start of these bytes is, once its header is in: 0 while fewer
// than 6 bytes are there, -1 when the header's length field is impossible for Modbus TCP.
int FrameLength(const std::uint8_t* data, std::size_t size);

// Texts of the device information.
QString RevisionText(std::uint16_t revision);                        // "%d.%03d"
QString ReleaseDateText(std::uint16_t monthDay, std::uint16_t year); // "(%02X/%02X/%04X)"
// The adapter name: bytes up to the first zero (at most 32), cut to length characters.
QString AdapterNameText(std::uint16_t length, const std::uint8_t* bytes, std::size_t size);

// Register value index of a read answer of size bytes; 0 when the answer is too short.
std::uint16_t AnswerRegister(const std::uint8_t* answer, int size, int index);
// The adapter name from the answer to the 17-register name read: the length register, then
// the name's bytes.
QString AdapterNameFromAnswer(const std::uint8_t* answer, int size);

} // namespace modbus
