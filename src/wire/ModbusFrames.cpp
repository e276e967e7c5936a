#include "ModbusFrames.h"

#include "common/Bytes.h"

#include <algorithm>

namespace modbus {

namespace {
constexpr std::size_t kMaxNameBytes = 32;

// The MBAP header and the function code. length counts what follows the length field.
ByteWriter& header(ByteWriter& w, std::uint16_t transaction, std::uint16_t length,
                   std::uint8_t function) {
    return w.be16(transaction)
        .be16(0) // protocol: Modbus
        .be16(length)
        .u8(kUnitId)
        .u8(function);
}

// The frame's length once all of it was written, 0 when it did not fit.
int written(const ByteWriter& w) {
    return w.ok() ? int(w.position()) : 0;
}
} // namespace

int BuildReadInputRegisters(std::span<std::uint8_t> out, std::uint16_t transaction,
                            std::uint16_t first, std::uint16_t quantity) {
    ByteWriter w(out);
    header(w, transaction, kReadRequestSize - kOffUnit, kFnReadInputRegisters)
        .be16(first)
        .be16(quantity);
    return written(w);
}

int BuildDiagnostic(std::span<std::uint8_t> out, std::uint16_t transaction,
                    std::uint16_t subFunction, std::uint16_t data) {
    ByteWriter w(out);
    header(w, transaction, kDiagnosticSize - kOffUnit, kFnDiagnostics).be16(subFunction).be16(data);
    return written(w);
}

int BuildWriteRegisters(std::span<std::uint8_t> out, std::uint16_t transaction, std::uint16_t first,
                        std::span<const std::uint16_t> values) {
    if (values.size() > std::size_t(kMaxWriteRegisters))
        return 0;
    const std::size_t n = values.size();
    const std::size_t valueBytes = 2 * n;
    ByteWriter w(out);
    header(w, transaction, std::uint16_t(kOffWriteValues - kOffUnit + valueBytes),
           kFnWriteMultipleRegisters)
        .be16(first)
        .be16(std::uint16_t(n))
        .u8(std::uint8_t(valueBytes));
    for (const std::uint16_t v : values)
        w.be16(v);
    return written(w);
}

int FrameLength(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    if (!in.has(std::size_t(kMbapHeaderSize)))
        return 0;
    // The length counts the unit identifier and the PDU: at least a unit and a function
    // code, at most what fits a 260-byte frame.
    const int length = in.at(kOffLength).be16();
    if (length < 2 || kMbapHeaderSize + length > kMaxFrameSize)
        return -1;
    return kMbapHeaderSize + length;
}

DeviceIdentity::Revision RevisionOf(std::uint16_t revision) {
    return {std::uint8_t(revision >> 8), std::uint8_t(revision & 0xFF)};
}

QString ReleaseDateText(std::uint16_t monthDay, std::uint16_t year) {
    const auto hex = [](unsigned v, int width) {
        return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper();
    };
    return QLatin1Char('(') + hex(monthDay >> 8, 2) + QLatin1Char('/') + hex(monthDay & 0xFF, 2) +
           QLatin1Char('/') + hex(year, 4) + QLatin1Char(')');
}

QString AdapterNameText(std::uint16_t length, const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::uint8_t> name =
        ByteReader(bytes, size).take(std::min(size, kMaxNameBytes));
    const auto end = std::find(name.begin(), name.end(), std::uint8_t(0));
    // The name's bytes are ISO-8859-1, whatever the host's locale.
    return QString::fromLatin1(reinterpret_cast<const char*>(name.data()),
                               qsizetype(end - name.begin()))
        .left(length);
}

std::uint16_t AnswerRegister(const std::uint8_t* answer, int size, int index) {
    if (index < 0 || size < 0)
        return 0;
    ByteReader in(answer, std::size_t(size));
    return in.at(std::size_t(kOffAnswerValues) + 2 * std::size_t(index)).be16();
}

QString AdapterNameFromAnswer(const std::uint8_t* answer, int size) {
    // The length register, then the name's bytes up to the end of the answer.
    ByteReader in(answer, size < 0 ? 0 : std::size_t(size));
    const std::uint16_t length = in.at(kOffAnswerValues).be16();
    const std::span<const std::uint8_t> name = in.rest();
    if (!in.ok() || name.empty())
        return QString();
    return AdapterNameText(length, name.data(), name.size());
}

} // namespace modbus
