#include "CipMessage.h"

#include "common/ByteOrder.h"
#include "wire/EipConstants.h"

#include <algorithm>

std::vector<std::uint8_t> BuildCipRequest(const CipRequest& request) {
    std::vector<std::uint8_t> path;
    AppendCipPath(path, request.path);
    std::vector<std::uint8_t> out;
    out.reserve(2 + path.size() + request.data.size());
    out.push_back(request.service);
    out.push_back(std::uint8_t(path.size() / 2));
    out.insert(out.end(), path.begin(), path.end());
    out.insert(out.end(), request.data.begin(), request.data.end());
    return out;
}

CipParseResult ParseCipRequest(const std::uint8_t* data, std::size_t length, CipRequest& request) {
    if (data == nullptr || length < 2)
        return CipParseResult::Truncated;
    request.service = data[0];
    const std::size_t pathBytes = std::size_t(data[1]) * 2;
    if (length - 2 < pathBytes)
        return CipParseResult::Truncated;
    if (!ParseCipPath(data + 2, pathBytes, request.path))
        return CipParseResult::BadPath;
    request.data.assign(data + 2 + pathBytes, data + length);
    return CipParseResult::Ok;
}

std::vector<std::uint8_t> BuildCipReply(const CipReply& reply) {
    std::vector<std::uint8_t> out;
    const std::size_t extra = std::min<std::size_t>(reply.additionalStatus.size(), 0xFF);
    out.reserve(4 + extra * 2 + reply.data.size());
    out.push_back(std::uint8_t(reply.service | eip::kReplyFlag));
    out.push_back(0);
    out.push_back(reply.generalStatus);
    out.push_back(std::uint8_t(extra));
    for (std::size_t i = 0; i < extra; ++i) {
        std::uint8_t w[2];
        byteorder::writeLe16(w, reply.additionalStatus[i]);
        out.insert(out.end(), w, w + 2);
    }
    out.insert(out.end(), reply.data.begin(), reply.data.end());
    return out;
}

bool ParseCipReply(const std::uint8_t* data, std::size_t length, CipReply& reply) {
    if (data == nullptr || length < 4 || (data[0] & eip::kReplyFlag) == 0)
        return false;
    const std::size_t extraBytes = std::size_t(data[3]) * 2;
    if (length - 4 < extraBytes)
        return false;
    reply.service = std::uint8_t(data[0] & ~eip::kReplyFlag);
    reply.generalStatus = data[2];
    reply.additionalStatus.clear();
    for (std::size_t i = 0; i < extraBytes; i += 2)
        reply.additionalStatus.push_back(byteorder::readLe16(data + 4 + i));
    reply.data.assign(data + 4 + extraBytes, data + length);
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
        return QStringLiteral("general status 0x%1").arg(generalStatus, 2, 16, QLatin1Char('0'));
    }
}
