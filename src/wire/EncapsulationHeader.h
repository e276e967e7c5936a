#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The 24-byte header in front of every EtherNet/IP encapsulation message, little-endian.
struct EncapsulationHeader {
    static constexpr std::size_t kSize = 24;
    static constexpr std::size_t kOffCommand = 0;
    static constexpr std::size_t kOffLength = 2;
    static constexpr std::size_t kOffSession = 4;
    static constexpr std::size_t kOffStatus = 8;
    static constexpr std::size_t kOffContext = 12;
    static constexpr std::size_t kOffOptions = 20;
    static constexpr std::size_t kContextSize = 8;
    // The length field is 16 bits, so a message never carries more than this after its header.
    static constexpr std::size_t kMaxDataLength = 0xFFFF;

    std::uint16_t command = 0;
    std::uint16_t length = 0; // bytes of command data after the header
    std::uint32_t session = 0;
    std::uint32_t status = 0;
    std::array<std::uint8_t, kContextSize> senderContext{};
    std::uint32_t options = 0;
};

// Reads a header from the first 24 bytes. False when fewer than 24 bytes are given.
bool ParseEncapsulationHeader(const std::uint8_t* data, std::size_t length,
                              EncapsulationHeader& header);

// Appends the 24 header bytes to out.
void AppendEncapsulationHeader(std::vector<std::uint8_t>& out, const EncapsulationHeader& header);

// A whole message: the header with its length set from data, then the data. Data longer than
// the length field can carry is cut to kMaxDataLength.
std::vector<std::uint8_t> BuildEncapsulationMessage(EncapsulationHeader header,
                                                    const std::vector<std::uint8_t>& data);

// How many bytes the message at the front of a stream takes, header included: 0 while fewer
// than 24 bytes have arrived, else 24 plus its length field (which may be more than is there).
std::size_t EncapsulationMessageSize(const std::uint8_t* data, std::size_t length);
