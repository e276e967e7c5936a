/*
 * Turns one whole encapsulation message into an Outcome: the bytes to send back and whether the
 * connection then closes or the device reboots. HandleMessage checks the header and picks the
 * answer by command. The session handle is the state kept between messages: registration sets it,
 * and requests carrying CIP are refused until then, while the list commands need none. CIP itself
 * is left to the responder, whose reply is wrapped again on the way out.
 */
#include "CSimEipSession.h"

#include "CSimDevice.h"
#include "common/Bytes.h"
#include "wire/CommonPacket.h"
#include "wire/EipConstants.h"
#include "wire/IdentityItem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// header is a copy, so the reply keeps the request's command and session handle, and the caller's
// header stays as it was.
Bytes answer(EncapsulationHeader header, std::uint32_t status, const Bytes& data = {}) {
    header.status = status;
    return BuildEncapsulationMessage(header, data);
}

} // namespace

CSimEipSession::CSimEipSession(CSimDevice& device, CSimCipResponder& responder,
                               std::uint32_t sessionHandle, quint16 tcpPort)
    : m_device(device), m_responder(responder), m_nOfferedSession(sessionHandle),
      m_nTcpPort(tcpPort) {}

CSimEipSession::Outcome CSimEipSession::HandleMessage(const std::uint8_t* data,
                                                      std::size_t length) {
    Outcome outcome;
    EncapsulationHeader header;
    // The size must fit exactly: a length field of 4 needs kSize + 4 bytes. Otherwise the message
    // boundaries cannot be relied on, so the connection ends without a reply.
    if (!ParseEncapsulationHeader(data, length, header) ||
        length != EncapsulationHeader::kSize + header.length) {
        outcome.close = true;
        return outcome;
    }
    // A request with status or options set is to be dropped without an answer.
    if (header.status != 0 || header.options != 0)
        return outcome;
    const std::span<const std::uint8_t> body =
        ByteReader(data, length).at(EncapsulationHeader::kSize).rest();
    switch (header.command) {
    case eip::kCmdNop:
        return outcome;
    case eip::kCmdRegisterSession:
        return registerSession(header, body);
    case eip::kCmdUnRegisterSession:
        // No answer: the device closes the connection.
        outcome.close = true;
        return outcome;
    case eip::kCmdListIdentity:
        outcome.reply = answer(header, eip::kEncapSuccess, listIdentity());
        return outcome;
    case eip::kCmdListServices:
        outcome.reply = answer(header, eip::kEncapSuccess, listServices());
        return outcome;
    case eip::kCmdSendRRData:
        return sendRRData(header, body);
    default:
        outcome.reply = answer(header, eip::kEncapInvalidCommand);
        return outcome;
    }
}

CSimEipSession::Outcome CSimEipSession::registerSession(const EncapsulationHeader& header,
                                                        std::span<const std::uint8_t> body) {
    Outcome outcome;
    // Two 16-bit fields make the 4 bytes. HandleMessage has matched the body to this length, so
    // le16 below has its bytes.
    if (header.length != 4) {
        outcome.reply = answer(header, eip::kEncapInvalidLength);
        return outcome;
    }
    const Bytes echo(body.begin(), body.end());
    // The protocol version, then option flags.
    if (ByteReader(body).le16() != eip::kEncapProtocolVersion) {
        // Answer with the version this device speaks.
        Bytes supported;
        ByteWriter(supported).le16(eip::kEncapProtocolVersion).le16(0);
        outcome.reply = answer(header, eip::kEncapUnsupportedProtocol, supported);
        return outcome;
    }
    // A second registration is refused and the first handle stays in force.
    if (m_nSession != 0) {
        outcome.reply = answer(header, eip::kEncapInvalidCommand, echo);
        return outcome;
    }
    m_nSession = m_nOfferedSession;
    // The client learns its handle from the reply's header, so it is put there before answering.
    EncapsulationHeader reply = header;
    reply.session = m_nSession;
    outcome.reply = answer(reply, eip::kEncapSuccess, echo);
    return outcome;
}

CSimEipSession::Outcome CSimEipSession::sendRRData(const EncapsulationHeader& header,
                                                   std::span<const std::uint8_t> body) {
    Outcome outcome;
    // Zero means not registered. Without the first test a request with session 0 would match
    // before any registration.
    if (m_nSession == 0 || header.session != m_nSession) {
        outcome.reply = answer(header, eip::kEncapInvalidSession);
        return outcome;
    }
    RrData rr;
    Bytes cip;
    if (!ParseRrData(body.data(), body.size(), rr) || !UnconnectedMessageOf(rr, cip)) {
        outcome.reply = answer(header, eip::kEncapIncorrectData);
        return outcome;
    }
    CSimCipResponder::Answer cipAnswer = m_responder.Respond(cip.data(), cip.size());
    // With no CIP reply there is nothing to wrap, and a reboot flag set beside it is not passed
    // on.
    if (cipAnswer.reply.empty()) {
        outcome.reply = answer(header, eip::kEncapIncorrectData);
        return outcome;
    }
    Bytes data;
    AppendRrData(data, MakeUnconnectedRrData(cipAnswer.reply));
    outcome.reply = answer(header, eip::kEncapSuccess, data);
    outcome.reboot = cipAnswer.reboot;
    return outcome;
}

Bytes CSimEipSession::listIdentity() const {
    const IdentityItem item = m_device.ListIdentityItem(m_nTcpPort);
    Bytes body;
    AppendIdentityItem(body, item);
    Bytes data;
    AppendCommonPacket(data, {{eip::kItemListIdentity, body}});
    return data;
}

Bytes CSimEipSession::listServices() {
    // One service: "Communications", encapsulated CIP over TCP. Its version, its capability
    // flags, then the name in a 16-byte field.
    constexpr char name[16] = "Communications";
    Bytes body;
    // sizeof counts the whole field: 14 letters and two zeros. With the two 16-bit words the body
    // is 20 bytes.
    ByteWriter(body).le16(1).le16(0x0020).bytes(reinterpret_cast<const std::uint8_t*>(name),
                                                sizeof name);
    Bytes data;
    AppendCommonPacket(data, {{0x0100, body}});
    return data;
}
