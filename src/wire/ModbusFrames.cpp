#include "ModbusFrames.h"

#include "common/ByteOrder.h"

#include <algorithm>

namespace modbus {

namespace {
constexpr std::uint8_t kUnit = 1;
constexpr std::uint8_t kFnRead = 0x04;
constexpr std::uint8_t kFnDiagnostics = 0x08;
constexpr std::uint8_t kFnWrite = 0x10;
constexpr std::size_t kMaxNameBytes = 32;

void header(std::uint8_t* out, std::uint16_t transaction, std::uint16_t length,
            std::uint8_t function) {
    byteorder::writeBe16(out, transaction);
    byteorder::writeBe16(out + 2, 0);
    byteorder::writeBe16(out + 4, length);
    out[6] = kUnit;
    out[7] = function;
}
} // namespace

int BuildReadInputRegisters(std::uint8_t* out, std::uint16_t transaction, std::uint16_t first,
                            std::uint16_t quantity) {
    header(out, transaction, 6, kFnRead);
    byteorder::writeBe16(out + 8, first);
    byteorder::writeBe16(out + 10, quantity);
    return kReadRequestSize;
}

int BuildDiagnostic(std::uint8_t* out, std::uint16_t transaction, std::uint16_t subFunction,
                    std::uint16_t data) {
    header(out, transaction, 6, kFnDiagnostics);
    byteorder::writeBe16(out + 8, subFunction);
    byteorder::writeBe16(out + 10, data);
    return kDiagnosticSize;
}

int BuildWriteRegisters(std::uint8_t* out, std::uint16_t transaction, std::uint16_t first,
                        std::uint16_t n, const std::uint16_t* values) {
    header(out, transaction, std::uint16_t(2 * n + 7), kFnWrite);
    byteorder::writeBe16(out + 8, first);
    byteorder::writeBe16(out + 10, n);
    out[12] = std::uint8_t(2 * n);
    for (std::uint16_t i = 0; i < n; ++i)
        byteorder::writeBe16(out + 13 + 2 * i, values[i]);
    return 13 + 2 * n;
}

int FrameLength(const std::uint8_t* data, std::size_t size) {
    if (size < std::size_t(kMbapHeaderSize))
        return 0;
    // The length counts the unit identifier and the PDU: at least a unit and a function
    // code, at most what fits a 260-byte frame.
    const int length = byteorder::readBe16(data + 4);
    if (length < 2 || kMbapHeaderSize + length > kMaxFrameSize)
        return -1;
    return kMbapHeaderSize + length;
}

QString RevisionText(std::uint16_t revision) {
    return QStringLiteral("%1.%2").arg(revision >> 8).arg(revision & 0xFF, 3, 10, QLatin1Char('0'));
}

QString ReleaseDateText(std::uint16_t monthDay, std::uint16_t year) {
    const auto hex = [](unsigned v, int width) {
        return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper();
    };
    return QLatin1Char('(') + hex(monthDay >> 8, 2) + QLatin1Char('/') + hex(monthDay & 0xFF, 2) +
           QLatin1Char('/') + hex(year, 4) + QLatin1Char(')');
}

QString AdapterNameText(std::uint16_t length, const std::uint8_t* bytes, std::size_t size) {
    const std::size_t limit = std::min(size, kMaxNameBytes);
    const std::size_t end = std::size_t(std::find(bytes, bytes + limit, 0) - bytes);
    return QString::fromLocal8Bit(reinterpret_cast<const char*>(bytes), qsizetype(end))
        .left(length);
}

std::uint16_t AnswerRegister(const std::uint8_t* answer, int size, int index) {
    const int offset = kAnswerValuesOffset + 2 * index;
    if (index < 0 || offset + 2 > size)
        return 0;
    return byteorder::readBe16(answer + offset);
}

QString AdapterNameFromAnswer(const std::uint8_t* answer, int size) {
    const int nameOffset = kAnswerValuesOffset + 2;
    if (size <= nameOffset)
        return QString();
    return AdapterNameText(AnswerRegister(answer, size, 0), answer + nameOffset,
                           std::size_t(size - nameOffset));
}

} // namespace modbus
