/*
 * Converts the 24-byte encapsulation header between wire bytes and a struct, and frames whole
 * messages with it. BuildEncapsulationMessage takes its header by value, so the length it fills in
 * never reaches the caller's copy. EncapsulationMessageSize reads the length field alone, which
 * lets a stream reader learn where a message ends before all of it has arrived.
 */
#include "EncapsulationHeader.h"

#include "common/Bytes.h"

#include <algorithm>

// The fields follow one another in the order of the header, so they are read and written in
// that order; the kOff constants name where each one lands.
bool ParseEncapsulationHeader(const std::uint8_t* data, std::size_t length,
                              EncapsulationHeader& header) {
    ByteReader in(data, length);
    EncapsulationHeader read;
    read.command = in.le16();
    read.length = in.le16();
    read.session = in.le32();
    read.status = in.le32();
    in.copyTo(read.senderContext);
    read.options = in.le32();
    if (!in.ok())
        return false;
    // Assigned only after the check, so a short input leaves the caller's header as it was.
    header = read;
    return true;
}

void AppendEncapsulationHeader(std::vector<std::uint8_t>& out, const EncapsulationHeader& header) {
    ByteWriter(out)
        .le16(header.command)
        .le16(header.length)
        .le32(header.session)
        .le32(header.status)
        .bytes(header.senderContext)
        .le32(header.options);
}

std::vector<std::uint8_t> BuildEncapsulationMessage(EncapsulationHeader header,
                                                    const std::vector<std::uint8_t>& data) {
    // Cut before the narrowing below, which would turn 65536 bytes into a length of 0.
    const std::size_t n = std::min(data.size(), EncapsulationHeader::kMaxDataLength);
    header.length = std::uint16_t(n);
    std::vector<std::uint8_t> out;
    out.reserve(EncapsulationHeader::kSize + n);
    AppendEncapsulationHeader(out, header);
    ByteWriter(out).bytes(std::span(data).first(n));
    return out;
}

std::size_t EncapsulationMessageSize(const std::uint8_t* data, std::size_t length) {
    ByteReader in(data, length);
    if (!in.has(EncapsulationHeader::kSize))
        return 0;
    return EncapsulationHeader::kSize + in.at(EncapsulationHeader::kOffLength).le16();
}
