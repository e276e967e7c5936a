// Feeds arbitrary bytes through every EtherNet/IP parser, the way a stream from the network
// reaches them: the encapsulation header, the SendRRData command data with its common packet
// items, the CIP request and reply, the identity item. Whatever parses must build back into
// bytes that parse to the same values. The same stream then goes through the simulator's
// request handling, message by message, as one TCP connection would deliver it.
#include "CSimCipResponder.h"
#include "CSimDevice.h"
#include "CSimEipSession.h"
#include "SimConfig.h"
#include "common/ByteOrder.h"
#include "net/CEipClient.h"
#include "net/CEipMessaging.h"
#include "wire/CipMessage.h"
#include "wire/CommonPacket.h"
#include "wire/EncapsulationHeader.h"
#include "wire/IdentityItem.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void roundTripRequest(const std::uint8_t* data, std::size_t size) {
    CipRequest request;
    if (ParseCipRequest(data, size, request) != CipParseResult::Ok)
        return;
    const std::vector<std::uint8_t> built = BuildCipRequest(request);
    CipRequest again;
    check(ParseCipRequest(built.data(), built.size(), again) == CipParseResult::Ok);
    check(again.service == request.service && again.path == request.path &&
          again.data == request.data);
}

void roundTripReply(const std::uint8_t* data, std::size_t size) {
    CipReply reply;
    if (!ParseCipReply(data, size, reply))
        return;
    const std::vector<std::uint8_t> built = BuildCipReply(reply);
    CipReply again;
    check(ParseCipReply(built.data(), built.size(), again));
    check(again.generalStatus == reply.generalStatus && again.data == reply.data &&
          again.additionalStatus == reply.additionalStatus);
}

void roundTripRrData(const std::uint8_t* data, std::size_t size) {
    RrData rr;
    if (!ParseRrData(data, size, rr))
        return;
    std::vector<std::uint8_t> built;
    AppendRrData(built, rr);
    RrData again;
    check(ParseRrData(built.data(), built.size(), again));
    check(again.items.size() == rr.items.size());
    std::vector<std::uint8_t> cip;
    if (UnconnectedMessageOf(rr, cip)) {
        roundTripRequest(cip.data(), cip.size());
        roundTripReply(cip.data(), cip.size());
    }
}

// One connection's worth of the simulator: a fresh device and session for every input, so
// that each run starts from the same state.
void throughSimulator(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const SimConfig config = [] {
        SimConfig c;
        c.m_mac = DefaultSimMac();
        return c;
    }();
    CSimDevice device(config, config.m_mac);
    CSimCipResponder responder(device, size > 0 ? data[0] & 1 : 0);
    CSimEipSession session(device, responder, 0x1001, 44818);
    std::size_t at = 0;
    while (at < size) {
        const std::size_t messageSize = EncapsulationMessageSize(data + at, size - at);
        if (messageSize == 0 || messageSize > size - at)
            break;
        const CSimEipSession::Outcome outcome = session.HandleMessage(data + at, messageSize);
        if (!outcome.reply.empty()) {
            // Every answer is one whole, well-formed message.
            EncapsulationHeader header;
            check(ParseEncapsulationHeader(outcome.reply.data(), outcome.reply.size(), header));
            check(outcome.reply.size() == EncapsulationHeader::kSize + header.length);
        }
        if (outcome.close || outcome.reboot)
            break;
        at += messageSize;
    }
}

// The program's side: a device's reply checked against the request it should answer (here
// the session and context the reply itself names, so that well-formed replies get deep),
// then every decoding the request layer applies to answer data.
void throughClient(const std::uint8_t* message, std::size_t size) {
    if (size < EncapsulationHeader::kSize)
        return;
    const std::uint32_t session = byteorder::readLe32(message + EncapsulationHeader::kOffSession);
    const std::uint32_t context = byteorder::readLe32(message + EncapsulationHeader::kOffContext);
    for (const std::uint8_t service :
         {std::uint8_t(0x0E), std::uint8_t(0x10), std::uint8_t(0x05)}) {
        CipReply reply;
        if (!CEipMessaging::ParseSendRRDataReply(message, size, session, context, service, reply))
            continue;
        check(reply.service == service);
        EipResponseRecord response;
        if (!response.setData(reply.data.data(), reply.data.size()))
            continue;
        const int length = response.dataLength();
        check(std::size_t(length) == reply.data.size());
        DeviceIdentity::Revision revision;
        CEipClient::RevisionOf(response.data(), length, revision);
        QString text;
        CEipClient::ReleaseDateText(response.data(), length, text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The stream may hold several messages back to back, as a TCP read can deliver them.
    std::size_t at = 0;
    while (at < size) {
        const std::size_t messageSize = EncapsulationMessageSize(data + at, size - at);
        if (messageSize == 0 || messageSize > size - at)
            break;
        EncapsulationHeader header;
        check(ParseEncapsulationHeader(data + at, size - at, header));
        const std::uint8_t* body = data + at + EncapsulationHeader::kSize;
        const std::size_t bodySize = messageSize - EncapsulationHeader::kSize;
        std::vector<std::uint8_t> body8(body, body + bodySize);
        const std::vector<std::uint8_t> rebuilt = BuildEncapsulationMessage(header, body8);
        check(rebuilt.size() == messageSize);
        roundTripRrData(body, bodySize);
        throughClient(data + at, messageSize);
        IdentityItem identity;
        if (ParseIdentityItem(body, bodySize, identity)) {
            std::vector<std::uint8_t> out;
            AppendIdentityItem(out, identity);
            check(out.size() == bodySize);
        }
        at += messageSize;
    }
    // The whole input as bare CIP messages too, so the fuzzer reaches them without a header.
    roundTripRequest(data, size);
    roundTripReply(data, size);
    throughSimulator(data, size);
    return 0;
}
