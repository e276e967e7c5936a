/*
 * Builds and checks both sides of the ListIdentity exchange, and handles the response delay that a
 * request carries in its sender context. The context ties the two sides together: BuildRequest
 * sends it, IsRequest hands it out, BuildAnswer puts it in the answer and ParseAnswer returns it
 * with the identity. An answer nests the identity body in an item, and the item in a packet behind
 * the header; ParseAnswer unwraps these from the outside in.
 */
#include "ListIdentity.h"

#include "common/ByteOrder.h"
#include "common/Bytes.h"
#include "wire/CommonPacket.h"
#include "wire/EipConstants.h"

#include <algorithm>

namespace listidentity {

std::uint16_t MaxResponseDelay(const Context& context) {
    return byteorder::readLe16(context.data());
}

// Changes the first two bytes only: 500 ms is stored as F4 01, and the other six bytes keep their
// values.
void SetMaxResponseDelay(Context& context, std::uint16_t ms) {
    byteorder::writeLe16(context.data(), ms);
}

int ResponseDelayBoundMs(std::uint16_t maxResponseDelay) {
    // Zero is tested first, because the max below would turn it into 500 instead of the default
    // 2000.
    if (maxResponseDelay == 0)
        return kDefaultResponseDelayMs;
    return std::max<int>(maxResponseDelay, kShortestResponseDelayMs);
}

std::vector<std::uint8_t> BuildRequest(const Context& context) {
    EncapsulationHeader header;
    header.command = eip::kCmdListIdentity;
    header.senderContext = context;
    return BuildEncapsulationMessage(header, {});
}

bool IsRequest(const std::uint8_t* data, std::size_t length, Context* context) {
    EncapsulationHeader header;
    if (!ParseEncapsulationHeader(data, length, header) || header.command != eip::kCmdListIdentity)
        return false;
    // With a length field of 0, a datagram of 24 bytes passes and one of 25 does not.
    if (length != EncapsulationHeader::kSize + header.length)
        return false;
    if (context)
        *context = header.senderContext;
    return true;
}

std::vector<std::uint8_t> BuildAnswer(const IdentityItem& identity, const Context& context) {
    CpfItem item;
    item.typeId = eip::kItemListIdentity;
    AppendIdentityItem(item.data, identity);
    std::vector<std::uint8_t> body;
    AppendCommonPacket(body, {item});
    EncapsulationHeader header;
    header.command = eip::kCmdListIdentity;
    header.senderContext = context;
    return BuildEncapsulationMessage(header, body);
}

bool ParseAnswer(const std::uint8_t* data, std::size_t length, Answer& answer) {
    EncapsulationHeader header;
    if (!ParseEncapsulationHeader(data, length, header))
        return false;
    if (header.command != eip::kCmdListIdentity || header.status != eip::kEncapSuccess ||
        length != EncapsulationHeader::kSize + header.length)
        return false;
    // The items are walked in place: a count that promises more items than the bytes hold
    // fails the reader at the first item that is not there, and nothing is kept but the one
    // identity.
    ByteReader in(data + EncapsulationHeader::kSize, header.length);
    const std::uint16_t count = in.le16();
    bool found = false;
    Answer read;
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        const std::uint16_t type = in.le16();
        const std::span<const std::uint8_t> body = in.take(in.le16());
        if (!in.ok())
            return false;
        // Items of other types are stepped over, and a second identity item is not parsed, so its
        // content cannot fail the answer.
        if (type == eip::kItemListIdentity && !found) {
            if (!ParseIdentityItem(body.data(), body.size(), read.identity))
                return false;
            found = true;
        }
    }
    // A count of 0 skips the loop and is refused here because nothing was found.
    if (!in.ok() || !in.atEnd() || !found)
        return false;
    read.context = header.senderContext;
    answer = std::move(read);
    return true;
}

} // namespace listidentity
