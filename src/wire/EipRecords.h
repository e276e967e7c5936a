#pragma once

#include "common/Ipv4Address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The two records that carry one CIP request into the messaging layer and its answer back,
// laid out byte by byte, little-endian unless said otherwise.
struct EipRequestRecord {
    static constexpr std::size_t kSize = 2280;
    static constexpr std::size_t kOffService = 0;
    static constexpr std::size_t kOffClass = 2;
    static constexpr std::size_t kOffInstance = 4;
    static constexpr std::size_t kOffAttribute = 6;
    static constexpr std::size_t kOffMarker = 8; // always 0xFFFF
    static constexpr std::size_t kOffZero16 = 266;
    static constexpr std::size_t kOffData = 268;
    static constexpr std::size_t kMaxData = 2000;
    static constexpr std::size_t kOffDataLength = 2268;
    static constexpr std::size_t kOffZero32 = 2272;
    static constexpr std::size_t kOffHostAddress = 2276; // the octets in address order

    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t service() const;
    std::uint16_t classId() const;
    std::uint16_t instance() const;
    std::uint16_t attribute() const;
    std::uint16_t dataLength() const;
    const std::uint8_t* data() const {
        return std::span(bytes).subspan<kOffData, kMaxData>().data();
    }

    // Fills the record for one request; data beyond 2000 bytes is not taken. host: the host
    // adapter's address.
    void Set(std::uint8_t service, std::uint16_t classId, std::uint16_t instance,
             std::uint16_t attribute, const std::uint8_t* data, std::uint16_t length,
             const Ipv4Address& host);
};

struct EipResponseRecord {
    static constexpr std::size_t kSize = 2520;
    static constexpr std::size_t kOffStatus = 0;
    static constexpr std::size_t kOffMessage = 4;
    static constexpr std::size_t kMessageSize = 512;
    static constexpr std::size_t kOffData = 516;
    static constexpr std::size_t kMaxData = 2000;
    static constexpr std::size_t kOffDataLength = 2516;

    // "Send again": what the layer reports when the device says it is busy.
    static constexpr std::uint8_t kStatusSendAgain = 0x6A;
    // No answer came; set by the request layer itself.
    static constexpr std::uint8_t kStatusNoAnswer = 1;

    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t status() const;
    void setStatus(std::uint8_t status);
    // The zero-terminated message text.
    const char* message() const {
        return reinterpret_cast<const char*>(
            std::span(bytes).subspan<kOffMessage, kMessageSize>().data());
    }
    void setMessage(const char* text);
    std::uint16_t dataLength() const;
    const std::uint8_t* data() const {
        return std::span(bytes).subspan<kOffData, kMaxData>().data();
    }
    // Stores the answer data; false (nothing stored) when it is longer than 2000 bytes.
    bool setData(const std::uint8_t* data, std::size_t length);
};
