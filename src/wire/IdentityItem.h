#pragma once

#include "wire/DeviceIdentity.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The body of the identity item (type 0x0C) that answers ListIdentity. Little-endian, except
// the socket address, which keeps the network byte order of a sockaddr_in.
struct IdentityItem {
    static constexpr std::size_t kFixedSize = 34; // everything but the product name's characters
    static constexpr std::size_t kMaxNameLength = 255;

    std::uint16_t protocolVersion = 1;
    std::uint16_t sinFamily = 2; // AF_INET
    std::uint16_t sinPort = 0;
    std::uint32_t sinAddress = 0; // as a number: 10.0.0.1 is 0x0A000001
    std::uint16_t vendorId = 0;
    std::uint16_t deviceType = 0;
    std::uint16_t productCode = 0;
    std::uint8_t revisionMajor = 0;
    std::uint8_t revisionMinor = 0;
    std::uint16_t status = 0;
    std::uint32_t serialNumber = 0;
    std::string productName; // at most 255 characters are carried
    std::uint8_t state = 0;
};

void AppendIdentityItem(std::vector<std::uint8_t>& out, const IdentityItem& item);
// Reads an identity item body of exactly length bytes.
bool ParseIdentityItem(const std::uint8_t* data, std::size_t length, IdentityItem& item);
// What the item says of the device; its product name's bytes are ISO-8859-1.
DeviceIdentity IdentityOf(const IdentityItem& item);
