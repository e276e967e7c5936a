/*
 * Carries requests to devices over TCP, with one socket session per address, and pairs each reply
 * with its request. Sending creates an entry in m_pending and either writes the frame at once or
 * queues it on the session until registration has succeeded. Socket signals then drive the session
 * through its states, cut the byte stream into messages and settle entries through Finish, whose
 * signal wakes a waiting EipReadResponse. Reading removes the entry, so a handle can be read once.
 * Entries hold plain pointers to sessions, which is why a failed session stays in m_sessions,
 * marked Dead, until EipEnd clears both containers.
 */
#include "CEipMessaging.h"

#include "common/Bytes.h"
#include "wire/CipMessage.h"
#include "wire/CommonPacket.h"
#include "wire/EncapsulationHeader.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// A reply is matched to its request by the sender context, which carries the handle.
std::array<std::uint8_t, EncapsulationHeader::kContextSize> contextOf(std::uint32_t handle) {
    std::array<std::uint8_t, EncapsulationHeader::kContextSize> context{};
    // The handle goes in little-endian and the rest stays zero: handle 1 gives 01 00 00 00 first.
    // OnMessage reads it back the same way.
    ByteWriter(context).le32(handle);
    return context;
}

// Carries no request handle, so its reply is recognised by the session being in Registering, not
// by the sender context.
std::vector<std::uint8_t> registerSessionMessage() {
    EncapsulationHeader h;
    h.command = eip::kCmdRegisterSession;
    std::vector<std::uint8_t> data;
    ByteWriter(data).le16(eip::kEncapProtocolVersion).le16(0); // no options
    return BuildEncapsulationMessage(h, data);
}

} // namespace

CEipMessaging::CEipMessaging(quint16 port, QObject* parent) : QObject(parent), m_nPort(port) {}

// Sockets are destroyed with m_sessions, and one that closes then could still signal.
// Disconnecting first keeps such signals out of an object that is half gone. Nothing is
// unregistered here; EipEnd does that.
CEipMessaging::~CEipMessaging() {
    for (auto& s : m_sessions)
        s->socket->disconnect(this);
}

// Nothing to prepare: a session is opened by the first request to its address.
void CEipMessaging::EipBegin() {}

// Requests not yet read are dropped without an outcome() signal, and their handles become unknown.
// m_nNextHandle runs on, so the next group does not start again with the same handles.
void CEipMessaging::EipEnd() {
    for (auto& s : m_sessions)
        CloseSession(*s);
    m_sessions.clear();
    m_pending.clear();
}

void CEipMessaging::CloseSession(Session& s) {
    // Comes first so that the disconnect below does not reach Kill and fail requests.
    s.socket->disconnect(this);
    // Only a registered session has a handle to give back.
    if (s.state == State::Ready) {
        EncapsulationHeader h;
        h.command = eip::kCmdUnRegisterSession;
        h.session = s.handle;
        const auto message = BuildEncapsulationMessage(h, {});
        s.socket->write(reinterpret_cast<const char*>(message.data()), qint64(message.size()));
        // The caller destroys the socket right after this, so the message cannot wait for the
        // event loop to write it.
        s.socket->flush();
    }
    s.socket->disconnectFromHost();
}

CEipMessaging::Session* CEipMessaging::SessionFor(const Ipv4Address& address) {
    // Dead sessions are passed over, so a device whose connection failed gets a fresh one while
    // old entries can still look at the dead one.
    for (auto& s : m_sessions)
        if (s->address == address && s->state != State::Dead)
            return s.get();
    auto s = std::make_unique<Session>();
    s->address = address;
    s->socket = std::make_unique<QTcpSocket>();
    // The pointer stays good when m_sessions grows, because the vector moves the owning pointers
    // and not the sessions.
    Session* raw = s.get();
    connect(s->socket.get(), &QTcpSocket::connected, this, [this, raw] { OnConnected(raw); });
    connect(s->socket.get(), &QTcpSocket::readyRead, this, [this, raw] { OnReadyRead(raw); });
    // A closing connection can raise both this signal and errorOccurred. Kill acts on the first
    // and ignores the second, so the first one sets the reason.
    connect(s->socket.get(), &QTcpSocket::disconnected, this,
            [this, raw] { Kill(raw, DeviceFailure::Closed()); });
    connect(s->socket.get(), &QTcpSocket::errorOccurred, this,
            [this, raw](QAbstractSocket::SocketError) { OnSocketError(raw); });
    m_sessions.push_back(std::move(s));
    raw->socket->connectToHost(QHostAddress(address.value()), m_nPort);
    return raw;
}

std::uint32_t CEipMessaging::EipSendRequest(const Ipv4Address& device,
                                            const EipRequestRecord& request) {
    std::uint32_t handle = ++m_nNextHandle;
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped, and the next handle is 1.
    if (handle == 0)
        handle = ++m_nNextHandle;
    Pending& p = m_pending[handle];
    // The clock starts before connecting, so connection and registration use up the same bound:
    // with 500 ms and 200 ms spent on them, 300 ms remain for the reply.
    p.sent.start();
    p.service = request.service();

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
    // The session handle may not be known yet; SendPending writes it into the finished frame.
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
    // A queued request may have failed or been read, and so erased, before registration finished.
    // It is then not sent.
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
    // In pieces, so that what is held never grows far beyond what one message can need.
    constexpr std::size_t kPiece = 64 * 1024;
    while (s->state != State::Dead && s->socket->bytesAvailable() > 0) {
        const std::size_t kept = s->buffer.size();
        // Room for a full piece is added and cut back to what was read: with 10 bytes kept and 100
        // read, the size goes to 65546 and then to 110.
        s->buffer.resize(kept + kPiece);
        const qint64 n =
            s->socket->read(reinterpret_cast<char*>(s->buffer.data() + kept), qint64(kPiece));
        s->buffer.resize(kept + std::size_t(std::max<qint64>(n, 0)));
        if (n <= 0 || !TakeMessages(s))
            return;
    }
}

// Takes the whole messages at the front of the buffer. False when this session is not to be
// read any further for now: it was closed, or a request on it ran out of time meanwhile (the
// rest waits for the next read, and the waiting caller gets its outcome first).
bool CEipMessaging::TakeMessages(Session* s) {
    std::size_t offset = 0;
    bool more = true;
    while (more) {
        const std::uint8_t* at = s->buffer.data() + offset;
        const std::size_t left = s->buffer.size() - offset;
        const std::size_t size = EncapsulationMessageSize(at, left);
        // The next message is not complete; its bytes stay in the buffer until more arrive.
        if (size == 0 || left < size)
            break;
        offset += size;
        const bool answered = OnMessage(s, at, size);
        if (s->state == State::Dead)
            return false; // its buffer is gone with it
        // Counts only the run since the last answer. The limit itself is still allowed: with
        // unasked messages of 24 bytes, 2730 make 65520 and pass, and the next makes 65544 and
        // closes the session.
        s->unanswered = answered ? 0 : s->unanswered + size;
        if (s->unanswered > kUnansweredLimit) {
            Kill(s,
                 DeviceFailure::Malformed(QStringLiteral("sent more than %1 KB without an answer")
                                              .arg(kUnansweredLimit / 1024)));
            return false;
        }
        // Checked after each message because a device that keeps sending holds control in this
        // loop, where the waiting caller's timer cannot fire.
        more = !FailOverdue(s);
    }
    // Taken messages are removed together, once, so the pointers into the buffer hold during the
    // loop.
    s->buffer.erase(s->buffer.begin(), s->buffer.begin() + std::ptrdiff_t(offset));
    return more;
}

// Fails this session's requests whose answer bound has run out; true when there were any.
bool CEipMessaging::FailOverdue(Session* s) {
    bool failed = false;
    for (auto& [handle, p] : m_pending) {
        // A request is overdue from the very millisecond the bound is reached.
        if (p.session != s || p.result != Pending::Outcome::Pending ||
            p.sent.elapsed() < m_nAnswerBoundMs)
            continue;
        Finish(p, Pending::Outcome::Failed,
               p.stray
                   ? DeviceFailure::Malformed(QStringLiteral("only replies to other requests came"))
                   : DeviceFailure::NoAnswer(m_nAnswerBoundMs, s->state != State::Connecting));
        failed = true;
    }
    return failed;
}

bool CEipMessaging::OnMessage(Session* s, const std::uint8_t* data, std::size_t length) {
    EncapsulationHeader h;
    if (!ParseEncapsulationHeader(data, length, h))
        return false;
    // Until registration is done, any message other than a successful registration with a non-zero
    // session handle ends the session.
    if (s->state == State::Registering) {
        if (h.command == eip::kCmdRegisterSession && h.status != eip::kEncapSuccess) {
            Kill(s, DeviceFailure::Session(h.status));
            return false;
        }
        if (h.command != eip::kCmdRegisterSession || h.session == 0) {
            Kill(s, DeviceFailure::Malformed(QStringLiteral("the session was not registered")));
            return false;
        }
        // Must be set before the queue is sent, since SendPending copies it into each frame.
        s->handle = h.session;
        s->state = State::Ready;
        for (std::uint32_t handle : s->waiting)
            SendPending(s, handle);
        s->waiting.clear();
        return true;
    }
    if (h.command != eip::kCmdSendRRData) {
        Stray(s); // nothing of ours asked for it
        return false;
    }
    const std::uint32_t handle = ByteReader(h.senderContext).le32();
    const auto it = m_pending.find(handle);
    // The entry is missing when its caller has already given up. The session check keeps one
    // device from answering a request made to another.
    if (it == m_pending.end() || it->second.session != s ||
        it->second.result != Pending::Outcome::Pending) {
        Stray(s);
        return false;
    }
    Pending& p = it->second;
    CipReply reply;
    // The context names a waiting request but the rest does not fit, so that request fails now
    // instead of waiting out its bound. It still counts as an answer for the unanswered total.
    if (!ParseSendRRDataReply(data, length, s->handle, handle, p.service, reply)) {
        Finish(p, Pending::Outcome::Failed,
               DeviceFailure::Malformed(QStringLiteral("not a reply to this request")));
        return true;
    }
    // The layer's status carries only the general status; the extended words are kept here.
    if (reply.generalStatus != eip::kCipSuccess)
        p.failure = DeviceFailure::Cip(reply.generalStatus, reply.additionalStatus);
    // A general status of 0x02 is passed on as 0x6A, while the failure stored above keeps the
    // 0x02.
    p.status = reply.generalStatus == eip::kCipResourceUnavailable
                   ? EipResponseRecord::kStatusSendAgain
                   : reply.generalStatus;
    p.data = std::move(reply.data);
    Finish(p, Pending::Outcome::Answered);
    return true;
}

bool CEipMessaging::ParseSendRRDataReply(const std::uint8_t* data, std::size_t length,
                                         std::uint32_t session, std::uint32_t context,
                                         std::uint8_t service, CipReply& reply) {
    EncapsulationHeader h;
    // The length must match exactly, for example 24 + 20 = 44 bytes, before the body is parsed, so
    // h.length cannot lead past the message. On a wrong service reply is already filled, so use it
    // only after true.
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

// The result and reason are stored before the signal, so a slot that calls IsSettled sees them;
// status and data must be filled before an Answered call. The signal carries no handle, so
// listeners check their own request.
void CEipMessaging::Finish(Pending& p, Pending::Outcome result, DeviceFailure why) {
    p.result = result;
    if (result == Pending::Outcome::Failed)
        p.failure = std::move(why);
    emit outcome();
}

// The mark changes only the reason given if the bound runs out; a proper answer still settles the
// request normally.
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
    // Set before anything else, so that a repeated call returns at once and a request sent from an
    // outcome() slot opens a new session.
    s->state = State::Dead;
    // Closed on the spot: nothing more is read from it, and the device sees the end now.
    s->socket->disconnect(this);
    s->socket->abort();
    s->buffer = {};
    s->waiting.clear();
    // Requests already answered keep their answer and can still be read.
    for (auto& [handle, p] : m_pending)
        if (p.session == s && p.result == Pending::Outcome::Pending)
            Finish(p, Pending::Outcome::Failed, why);
}

bool CEipMessaging::IsSettled(std::uint32_t handle) const {
    const auto it = m_pending.find(handle);
    return it != m_pending.end() && it->second.result != Pending::Outcome::Pending;
}

std::uint32_t CEipMessaging::EipReadResponse(std::uint32_t handle, EipResponseRecord& response) {
    m_lastFailure = {};
    const auto it = m_pending.find(handle);
    if (it == m_pending.end()) {
        m_lastFailure = DeviceFailure::NotSent(QStringLiteral("no request under that handle"));
        return UnknownHandle;
    }
    Pending& p = it->second;
    // Only the rest of the bound is waited: a request sent 300 ms ago with a bound of 500 ms gets
    // 200 ms. With nothing left the wait is skipped, but an answer already stored is still
    // delivered.
    const qint64 left = m_nAnswerBoundMs - p.sent.elapsed();
    if (p.result == Pending::Outcome::Pending && left > 0) {
        // Socket, timer and paint events go on; the operator's input waits.
        QEventLoop wait;
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, &wait, &QEventLoop::quit);
        // Other requests raise this signal too, so the loop ends only when this one is settled.
        // Using wait as the context drops the connection together with the locals it refers to.
        connect(this, &CEipMessaging::outcome, &wait, [&wait, &p] {
            if (p.result != Pending::Outcome::Pending)
                wait.quit();
        });
        bound.start(int(left));
        CWaitCancel::Run(wait, m_cancel);
    }
    // Taken out whatever the result, so a reply that comes later finds no entry and counts as
    // stray.
    Pending done = std::move(p);
    m_pending.erase(it);
    // Cancelling matters only while nothing has settled the request; an answer that came first is
    // still returned.
    if (done.result == Pending::Outcome::Pending && CWaitCancel::Stops(m_cancel))
        done.failure = DeviceFailure::Cancelled();
    else if (done.result == Pending::Outcome::Pending)
        done.failure =
            done.stray
                ? DeviceFailure::Malformed(QStringLiteral("only replies to other requests came"))
                : DeviceFailure::NoAnswer(m_nAnswerBoundMs,
                                          done.session->state != State::Connecting);
    // For a device's refusal this holds the CIP status even though the function returns Answered.
    m_lastFailure = done.failure;
    if (done.result != Pending::Outcome::Answered)
        return NoAnswer;
    if (!response.setData(done.data.data(), done.data.size())) {
        m_lastFailure = DeviceFailure::Malformed(
            QStringLiteral("%1 bytes of data, more than a response holds").arg(done.data.size()));
        return AnswerTooLong;
    }
    response.setStatus(done.status);
    // The send-again value is turned back into the CIP status it replaced, so the text describes
    // what the device reported.
    response.setMessage(CipStatusText(done.status == EipResponseRecord::kStatusSendAgain
                                          ? eip::kCipResourceUnavailable
                                          : done.status)
                            .toLatin1()
                            .constData());
    return Answered;
}
