#include "EncapsulationHeader.h"

#include "common/ByteOrder.h"

#include <algorithm>
#include <cstring>

bool ParseEncapsulationHeader(const std::uint8_t* data, std::size_t length,
                              EncapsulationHeader& header) {
    if (data == nullptr || length < EncapsulationHeader::kSize)
        return false;
    using H = EncapsulationHeader;
    header.command = byteorder::readLe16(data + H::kOffCommand);
    header.length = byteorder::readLe16(data + H::kOffLength);
    header.session = byteorder::readLe32(data + H::kOffSession);
    header.status = byteorder::readLe32(data + H::kOffStatus);
    std::memcpy(header.senderContext.data(), data + H::kOffContext, H::kContextSize);
    header.options = byteorder::readLe32(data + H::kOffOptions);
    return true;
}

void AppendEncapsulationHeader(std::vector<std::uint8_t>& out, const EncapsulationHeader& header) {
    using H = EncapsulationHeader;
    const std::size_t at = out.size();
    out.resize(at + H::kSize, 0);
    std::uint8_t* p = out.data() + at;
    byteorder::writeLe16(p + H::kOffCommand, header.command);
    byteorder::writeLe16(p + H::kOffLength, header.length);
    byteorder::writeLe32(p + H::kOffSession, header.session);
    byteorder::writeLe32(p + H::kOffStatus, header.status);
    std::memcpy(p + H::kOffContext, header.senderContext.data(), H::kContextSize);
    byteorder::writeLe32(p + H::kOffOptions, header.options);
}

std::vector<std::uint8_t> BuildEncapsulationMessage(EncapsulationHeader header,
                                                    const std::vector<std::uint8_t>& data) {
    const std::size_t n = std::min(data.size(), EncapsulationHeader::kMaxDataLength);
    header.length = std::uint16_t(n);
    std::vector<std::uint8_t> out;
    out.reserve(EncapsulationHeader::kSize + n);
    AppendEncapsulationHeader(out, header);
    out.insert(out.end(), data.begin(), data.begin() + std::ptrdiff_t(n));
    return out;
}

std::size_t EncapsulationMessageSize(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr || length < EncapsulationHeader::kSize)
        return 0;
    return EncapsulationHeader::kSize + byteorder::readLe16(data + EncapsulationHeader::kOffLength);
}
