#include "CEipMessaging.h"

#include "common/Bytes.h"
#include "wire/CipMessage.h"
#include "wire/CommonPacket.h"
#include "wire/EncapsulationHeader.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// A reply is matched to its request by the sender context, which carries the handle.
std::array<std::uint8_t, EncapsulationHeader::kContextSize> contextOf(std::uint32_t handle) {
    std::array<std::uint8_t, EncapsulationHeader::kContextSize> context{};
    ByteWriter(context).le32(handle);
    return context;
}

std::vector<std::uint8_t> registerSessionMessage() {
    EncapsulationHeader h;
    h.command = eip::kCmdRegisterSession;
    std::vector<std::uint8_t> data;
    ByteWriter(data).le16(eip::kEncapProtocolVersion).le16(0); // no options
    return BuildEncapsulationMessage(h, data);
}

} // namespace

CEipMessaging::CEipMessaging(quint16 port, QObject* parent) : QObject(parent), m_nPort(port) {}

CEipMessaging::~CEipMessaging() {
    for (auto& s : m_sessions)
        s->socket->disconnect(this);
}

void CEipMessaging::EipBegin() {}

void CEipMessaging::EipEnd() {
    for (auto& s : m_sessions)
        CloseSession(*s);
    m_sessions.clear();
    m_pending.clear();
}

void CEipMessaging::CloseSession(Session& s) {
    s.socket->disconnect(this);
    if (s.state == State::Ready) {
        EncapsulationHeader h;
        h.command = eip::kCmdUnRegisterSession;
        h.session = s.handle;
        const auto message = BuildEncapsulationMessage(h, {});
        s.socket->write(reinterpret_cast<const char*>(message.data()), qint64(message.size()));
        s.socket->flush();
    }
    s.socket->disconnectFromHost();
}

CEipMessaging::Session* CEipMessaging::SessionFor(const QHostAddress& address) {
    for (auto& s : m_sessions)
        if (s->address == address && s->state != State::Dead)
            return s.get();
    auto s = std::make_unique<Session>();
    s->address = address;
    s->socket = std::make_unique<QTcpSocket>();
    Session* raw = s.get();
    connect(s->socket.get(), &QTcpSocket::connected, this, [this, raw] { OnConnected(raw); });
    connect(s->socket.get(), &QTcpSocket::readyRead, this, [this, raw] { OnReadyRead(raw); });
    connect(s->socket.get(), &QTcpSocket::disconnected, this,
            [this, raw] { Kill(raw, DeviceFailure::Closed()); });
    connect(s->socket.get(), &QTcpSocket::errorOccurred, this,
            [this, raw](QAbstractSocket::SocketError) { OnSocketError(raw); });
    m_sessions.push_back(std::move(s));
    raw->socket->connectToHost(address, m_nPort);
    return raw;
}

std::uint32_t CEipMessaging::EipSendRequest(const char* address, const EipRequestRecord& request) {
    std::uint32_t handle = ++m_nNextHandle;
    if (handle == 0)
        handle = ++m_nNextHandle;
    Pending& p = m_pending[handle];
    p.sent.start();
    p.service = request.service();

    // Only a literal IPv4 address: a name would start a lookup the operator never asked for.
    QHostAddress device;
    if (!device.setAddress(QString::fromLatin1(address)) ||
        device.protocol() != QAbstractSocket::IPv4Protocol) {
        p.result = Pending::Outcome::Failed;
        p.failure = DeviceFailure::NotSent(QStringLiteral("not an IPv4 address"));
        return handle;
    }

    CipRequest cip;
    cip.service = request.service();
    cip.path.classId = request.classId();
    cip.path.instance = request.instance();
    cip.path.hasAttribute = request.attribute() != 0; // Reset addresses the instance itself
    cip.path.attribute = request.attribute();
    cip.data.assign(request.data(), request.data() + request.dataLength());
    std::vector<std::uint8_t> rr;
    AppendRrData(rr, MakeUnconnectedRrData(BuildCipRequest(cip)));
    EncapsulationHeader h;
    h.command = eip::kCmdSendRRData;
    h.senderContext = contextOf(handle);
    p.frame = BuildEncapsulationMessage(h, rr);

    Session* s = SessionFor(device);
    p.session = s;
    if (s->state == State::Ready)
        SendPending(s, handle);
    else
        s->waiting.push_back(handle);
    return handle;
}

void CEipMessaging::SendPending(Session* s, std::uint32_t handle) {
    const auto it = m_pending.find(handle);
    if (it == m_pending.end() || it->second.result != Pending::Outcome::Pending)
        return;
    std::vector<std::uint8_t>& frame = it->second.frame;
    ByteWriter(frame.data(), frame.size()).at(EncapsulationHeader::kOffSession).le32(s->handle);
    s->socket->write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
}

void CEipMessaging::OnConnected(Session* s) {
    s->state = State::Registering;
    const auto message = registerSessionMessage();
    s->socket->write(reinterpret_cast<const char*>(message.data()), qint64(message.size()));
}

void CEipMessaging::OnReadyRead(Session* s) {
    const QByteArray bytes = s->socket->readAll();
    s->buffer.insert(s->buffer.end(), bytes.begin(), bytes.end());
    for (;;) {
        const std::size_t size = EncapsulationMessageSize(s->buffer.data(), s->buffer.size());
        if (size == 0 || s->buffer.size() < size)
            return;
        const std::vector<std::uint8_t> message(s->buffer.begin(), s->buffer.begin() + long(size));
        s->buffer.erase(s->buffer.begin(), s->buffer.begin() + long(size));
        OnMessage(s, message.data(), message.size());
        if (s->state == State::Dead)
            return;
    }
}

void CEipMessaging::OnMessage(Session* s, const std::uint8_t* data, std::size_t length) {
    EncapsulationHeader h;
    if (!ParseEncapsulationHeader(data, length, h))
        return;
    if (s->state == State::Registering) {
        if (h.command != eip::kCmdRegisterSession || h.status != eip::kEncapSuccess ||
            h.session == 0) {
            Kill(s, DeviceFailure::Malformed(QStringLiteral("the session was not registered")));
            return;
        }
        s->handle = h.session;
        s->state = State::Ready;
        for (std::uint32_t handle : s->waiting)
            SendPending(s, handle);
        s->waiting.clear();
        return;
    }
    if (h.command != eip::kCmdSendRRData) {
        Stray(s); // nothing of ours asked for it
        return;
    }
    const std::uint32_t handle = ByteReader(h.senderContext).le32();
    const auto it = m_pending.find(handle);
    if (it == m_pending.end() || it->second.session != s ||
        it->second.result != Pending::Outcome::Pending) {
        Stray(s);
        return;
    }
    Pending& p = it->second;
    CipReply reply;
    if (!ParseSendRRDataReply(data, length, s->handle, handle, p.service, reply)) {
        Finish(p, Pending::Outcome::Failed,
               DeviceFailure::Malformed(QStringLiteral("not a reply to this request")));
        return;
    }
    // The layer's status carries only the general status; the extended words are kept here.
    if (reply.generalStatus != eip::kCipSuccess)
        p.failure = DeviceFailure::Cip(reply.generalStatus, reply.additionalStatus);
    p.status = reply.generalStatus == eip::kCipResourceUnavailable
                   ? EipResponseRecord::kStatusSendAgain
                   : reply.generalStatus;
    p.data = std::move(reply.data);
    Finish(p, Pending::Outcome::Answered);
}

bool CEipMessaging::ParseSendRRDataReply(const std::uint8_t* data, std::size_t length,
                                         std::uint32_t session, std::uint32_t context,
                                         std::uint8_t service, CipReply& reply) {
    EncapsulationHeader h;
    if (!ParseEncapsulationHeader(data, length, h) || h.command != eip::kCmdSendRRData ||
        h.status != eip::kEncapSuccess || h.session != session ||
        ByteReader(h.senderContext).le32() != context ||
        length != EncapsulationHeader::kSize + h.length)
        return false;
    RrData rr;
    std::vector<std::uint8_t> cip;
    return ParseRrData(data + EncapsulationHeader::kSize, h.length, rr) &&
           UnconnectedMessageOf(rr, cip) && ParseCipReply(cip.data(), cip.size(), reply) &&
           reply.service == service;
}

void CEipMessaging::Finish(Pending& p, Pending::Outcome result, DeviceFailure why) {
    p.result = result;
    if (result == Pending::Outcome::Failed)
        p.failure = std::move(why);
    emit outcome();
}

void CEipMessaging::Stray(Session* s) {
    // Not failed on the spot: it may be the late reply to a request already given up on,
    // and the answer to the waiting one may still come.
    for (auto& [handle, p] : m_pending)
        if (p.session == s && p.result == Pending::Outcome::Pending)
            p.stray = true;
}

void CEipMessaging::OnSocketError(Session* s) {
    Kill(s, DeviceFailure::FromSocketError(s->socket->error(), s->socket->errorString()));
}

void CEipMessaging::Kill(Session* s, const DeviceFailure& why) {
    if (s->state == State::Dead)
        return;
    s->state = State::Dead;
    s->buffer.clear();
    s->waiting.clear();
    for (auto& [handle, p] : m_pending)
        if (p.session == s && p.result == Pending::Outcome::Pending)
            Finish(p, Pending::Outcome::Failed, why);
}

std::uint32_t CEipMessaging::EipReadResponse(std::uint32_t handle, EipResponseRecord& response) {
    m_lastFailure = {};
    const auto it = m_pending.find(handle);
    if (it == m_pending.end()) {
        m_lastFailure = DeviceFailure::NotSent(QStringLiteral("no request under that handle"));
        return UnknownHandle;
    }
    Pending& p = it->second;
    const qint64 left = m_nAnswerBoundMs - p.sent.elapsed();
    if (p.result == Pending::Outcome::Pending && left > 0) {
        // Socket, timer and paint events go on; the operator's input waits.
        QEventLoop wait;
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, &wait, &QEventLoop::quit);
        connect(this, &CEipMessaging::outcome, &wait, [&wait, &p] {
            if (p.result != Pending::Outcome::Pending)
                wait.quit();
        });
        bound.start(int(left));
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    Pending done = std::move(p);
    m_pending.erase(it);
    if (done.result == Pending::Outcome::Pending)
        done.failure =
            done.stray
                ? DeviceFailure::Malformed(QStringLiteral("only replies to other requests came"))
                : DeviceFailure::NoAnswer(m_nAnswerBoundMs);
    m_lastFailure = done.failure;
    if (done.result != Pending::Outcome::Answered)
        return NoAnswer;
    if (!response.setData(done.data.data(), done.data.size())) {
        m_lastFailure = DeviceFailure::Malformed(
            QStringLiteral("%1 bytes of data, more than a response holds").arg(done.data.size()));
        return AnswerTooLong;
    }
    response.setStatus(done.status);
    response.setMessage(CipStatusText(done.status == EipResponseRecord::kStatusSendAgain
                                          ? eip::kCipResourceUnavailable
                                          : done.status)
                            .toLatin1()
                            .constData());
    return Answered;
}
