/*
 * Turns CIP message router requests and replies into bytes and back, and gives general status
 * codes a readable text. The builders derive the size fields from the content they are about to
 * write; the parsers use those sizes to cut out the variable part and take whatever follows it as
 * the data. Paths go through AppendCipPath and ParseCipPath in either direction. The parsers read
 * several header fields and then ask the reader's ok() once, so a value counts only after that
 * check.
 */
#include "CipMessage.h"

#include "common/Bytes.h"
#include "wire/EipConstants.h"

#include <algorithm>

std::vector<std::uint8_t> BuildCipRequest(const CipRequest& request) {
    // Encoded ahead of the output because its size byte goes out first: class 1, instance 1,
    // attribute 7 takes 6 bytes, which gives a size of 3.
    std::vector<std::uint8_t> path;
    AppendCipPath(path, request.path);
    std::vector<std::uint8_t> out;
    out.reserve(2 + path.size() + request.data.size());
    ByteWriter(out)
        .u8(request.service)
        .u8(std::uint8_t(path.size() / 2)) // the path's size counts 16-bit words
        .bytes(path)
        .bytes(request.data);
    return out;
}

CipParseResult ParseCipRequest(const std::uint8_t* data, std::size_t length, CipRequest& request) {
    ByteReader in(data, length);
    const std::uint8_t service = in.u8();
    const std::size_t pathBytes = std::size_t(in.u8()) * 2;
    if (!in.ok())
        return CipParseResult::Truncated;
    // From here on a failure leaves the request partly updated: the service is new, while path and
    // data still hold what the caller had in them.
    request.service = service;
    const std::span<const std::uint8_t> path = in.take(pathBytes);
    if (!in.ok())
        return CipParseResult::Truncated;
    if (!ParseCipPath(path.data(), path.size(), request.path))
        return CipParseResult::BadPath;
    const std::span<const std::uint8_t> rest = in.rest();
    request.data.assign(rest.begin(), rest.end());
    return CipParseResult::Ok;
}

std::vector<std::uint8_t> BuildCipReply(const CipReply& reply) {
    std::vector<std::uint8_t> out;
    // The count has one byte on the wire, so words past the 255th are dropped. The same capped
    // number sizes the buffer and bounds the loop, which keeps the count and the words in step.
    const std::size_t extra = std::min<std::size_t>(reply.additionalStatus.size(), 0xFF);
    out.reserve(4 + extra * 2 + reply.data.size());
    ByteWriter w(out);
    w.u8(std::uint8_t(reply.service | eip::kReplyFlag))
        .u8(0) // reserved
        .u8(reply.generalStatus)
        .u8(std::uint8_t(extra));
    for (std::size_t i = 0; i < extra; ++i)
        w.le16(reply.additionalStatus[i]);
    w.bytes(reply.data);
    return out;
}

bool ParseCipReply(const std::uint8_t* data, std::size_t length, CipReply& reply) {
    ByteReader in(data, length);
    const std::uint8_t service = in.u8();
    in.skip(1); // reserved
    const std::uint8_t generalStatus = in.u8();
    const std::size_t extraWords = in.u8();
    // A separate reader bounded to the additional status ends the loop below: a size of 2 gives 4
    // bytes and two rounds. The size is doubled, so no odd byte is left over.
    ByteReader extra = in.sub(extraWords * 2);
    if (!in.ok() || (service & eip::kReplyFlag) == 0)
        return false;
    // Written only after the checks, so a failed parse leaves the caller's reply as it was.
    reply.service = std::uint8_t(service & ~eip::kReplyFlag);
    reply.generalStatus = generalStatus;
    reply.additionalStatus.clear();
    while (!extra.atEnd())
        reply.additionalStatus.push_back(extra.le16());
    const std::span<const std::uint8_t> rest = in.rest();
    reply.data.assign(rest.begin(), rest.end());
    return true;
}

QString CipStatusText(std::uint8_t generalStatus) {
    switch (generalStatus) {
    case eip::kCipSuccess:
        return QStringLiteral("success");
    case eip::kCipResourceUnavailable:
        return QStringLiteral("resource unavailable");
    case eip::kCipPathSegmentError:
        return QStringLiteral("path segment error");
    case eip::kCipPathDestinationUnknown:
        return QStringLiteral("path destination unknown");
    case eip::kCipServiceNotSupported:
        return QStringLiteral("service not supported");
    case eip::kCipInvalidAttributeValue:
        return QStringLiteral("invalid attribute value");
    case eip::kCipAttributeNotSettable:
        return QStringLiteral("attribute not settable");
    case eip::kCipNotEnoughData:
        return QStringLiteral("not enough data");
    case eip::kCipAttributeNotSupported:
        return QStringLiteral("attribute not supported");
    case eip::kCipTooMuchData:
        return QStringLiteral("too much data");
    case eip::kCipObjectDoesNotExist:
        return QStringLiteral("object does not exist");
    case eip::kCipInvalidParameter:
        return QStringLiteral("invalid parameter");
    default:
        // Codes without a text show their number in two lower-case hex digits, so that a log still
        // tells them apart.
        return QStringLiteral("general status 0x%1").arg(generalStatus, 2, 16, QLatin1Char('0'));
    }
}
