#pragma once

#include "wire/CipPath.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// A CIP message router request: service, path size in 16-bit words, path, request data.
struct CipRequest {
    std::uint8_t service = 0;
    CipPath path;
    std::vector<std::uint8_t> data;
};

// A message router reply: service with the reply bit, a reserved byte, the general status,
// the size of the additional status in words, the additional status words, the reply data.
struct CipReply {
    std::uint8_t service = 0; // the request's service, without the reply bit
    std::uint8_t generalStatus = 0;
    std::vector<std::uint16_t> additionalStatus;
    std::vector<std::uint8_t> data;
};

enum class CipParseResult {
    Ok,
    Truncated, // fewer bytes than the header or the path size says
    BadPath,   // a path this side does not understand: a path segment error
};

std::vector<std::uint8_t> BuildCipRequest(const CipRequest& request);
// Reads a request. On BadPath the service is set, so an answer can still name it.
CipParseResult ParseCipRequest(const std::uint8_t* data, std::size_t length, CipRequest& request);

std::vector<std::uint8_t> BuildCipReply(const CipReply& reply);
// False when the bytes are too short for their own sizes or lack the reply bit.
bool ParseCipReply(const std::uint8_t* data, std::size_t length, CipReply& reply);

// Readable text of a general status, for messages and logs.
QString CipStatusText(std::uint8_t generalStatus);
