#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

// An IPv4 address as its four octets, in address order.
class Ipv4Address {
public:
    using Octets = std::array<std::uint8_t, 4>;

    constexpr Ipv4Address() = default;
    constexpr explicit Ipv4Address(const Octets& octets) : m_octets(octets) {}
    // From the address as a number: 10.0.0.1 is 0x0A000001.
    static Ipv4Address FromValue(std::uint32_t value);

    const Octets& octets() const { return m_octets; }
    std::uint32_t value() const;
    bool isZero() const { return value() == 0; }
    bool operator==(const Ipv4Address&) const = default;

    // Dotted decimal without leading zeros: "10.0.0.1".
    QString toText() const;
    // The same text into out, which has room for kMaxTextLength characters; returns its length.
    static constexpr int kMaxTextLength = 15;
    int WriteText(char* out) const;

    // The strict reading, for files and the command line: four parts of one to three
    // decimal digits, each at most 255, and nothing else.
    static std::optional<Ipv4Address> Parse(QStringView text);
    // The reading of the address texts that the tables and the host parameters hold: each
    // dot-separated part as C's atoi reads it (white space, a sign, digits), keeping its low
    // 8 bits; missing parts are 0. It never fails.
    static Ipv4Address FromLenientText(QStringView text);

private:
    Octets m_octets{};
};

inline size_t qHash(const Ipv4Address& address, size_t seed = 0) noexcept {
    return qHash(address.value(), seed);
}
