#pragma once

#include "common/Ipv4Address.h"
#include "net/CWaitCancel.h"
#include "net/DeviceFailure.h"
#include "wire/EipConstants.h"
#include "wire/EipRecords.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QTcpSocket;
struct CipReply;

// The EtherNet/IP messaging layer: carries each CIP request to a device as an unconnected
// explicit message of the encapsulation protocol (TCP port 44818): RegisterSession once per
// device and group, then SendRRData with a Null Address item and an Unconnected Data item.
//
// - A group (EipBegin .. EipEnd) opens at most one registered session per device address;
//   EipEnd unregisters and closes them all.
// - EipSendRequest only starts the work and returns a handle (never 0); the connection,
//   the registration and the request travel while the caller's wait delivers socket events.
// - EipReadResponse gives 0 and fills the response when an answer came: its status is the
//   CIP general status (0 on success), except that a busy device (general status 0x02,
//   resource unavailable) is reported as 0x6A, "send again". It gives a non-zero value when
//   the connection was refused or closed, the reply was malformed or belonged to another
//   session, command or service, or no complete reply had come within the answer bound
//   (kAnswerBoundMs unless SetAnswerBoundMs sets another) after the send.
//   It never waits past that bound. LastFailure() then says which of these it was, or, for
//   an answer with a non-zero status, the general and extended status the device gave.
// - A device cannot hold the program up with what it sends: the bound is checked while its
//   messages are taken, and a session that brings kUnansweredLimit bytes of messages that
//   answer nothing (a registration, a request) is closed and its requests failed.
// - A session that fails (refused, closed, malformed registration, too much unasked data)
//   is closed at once; the next request to that device opens a new one.
class CEipMessaging : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnswerBoundMs = 500;
    static constexpr std::size_t kUnansweredLimit = 64 * 1024;
    enum Failure : std::uint32_t {
        Answered = 0,
        NoAnswer = 1, // refused, closed, malformed, or nothing within the bound
        UnknownHandle = 2,
        AnswerTooLong = 3,
    };

    explicit CEipMessaging(quint16 port = eip::kTcpPort, QObject* parent = nullptr);
    ~CEipMessaging() override;

    void EipBegin();
    void EipEnd();
    std::uint32_t EipSendRequest(const Ipv4Address& device, const EipRequestRecord& request);
    std::uint32_t EipReadResponse(std::uint32_t handle, EipResponseRecord& response);
    // True when the request's answer came or it failed, so EipReadResponse would not wait: a
    // caller that must not wait reads it after outcome() once this holds, or after its own
    // timer has run the answer bound out. False for an unknown handle.
    bool IsSettled(std::uint32_t handle) const;

    // How long after its send a request's answer is awaited.
    void SetAnswerBoundMs(int ms) { m_nAnswerBoundMs = ms; }
    int AnswerBoundMs() const { return m_nAnswerBoundMs; }
    // Whose Cancel ends a wait for an answer at once (none unless set); it must outlive this.
    void SetCancel(CWaitCancel* cancel) { m_cancel = cancel; }
    CWaitCancel* cancel() const { return m_cancel; }

    int OpenSessions() const { return int(m_sessions.size()); }
    // Why the last EipReadResponse gave no plain success; Kind::None after one.
    const DeviceFailure& LastFailure() const { return m_lastFailure; }

    // Checks a SendRRData reply and takes the CIP reply out of it. False for anything but a
    // well-formed answer of this session and context to a request for this service.
    static bool ParseSendRRDataReply(const std::uint8_t* data, std::size_t length,
                                     std::uint32_t session, std::uint32_t context,
                                     std::uint8_t service, CipReply& reply);

signals:
    void outcome(); // a pending request got its answer or failed

private:
    enum class State { Connecting, Registering, Ready, Dead };
    struct Session {
        Ipv4Address address;
        std::unique_ptr<QTcpSocket> socket;
        State state = State::Connecting;
        std::uint32_t handle = 0;
        std::vector<std::uint8_t> buffer;   // bytes read, not yet taken as whole messages
        std::size_t unanswered = 0;         // bytes of messages since the last one we asked for
        std::vector<std::uint32_t> waiting; // requests to send once registered
    };
    struct Pending {
        Session* session = nullptr;
        std::vector<std::uint8_t> frame; // the SendRRData message, without its session yet
        std::uint8_t service = 0;
        QElapsedTimer sent;
        enum class Outcome { Pending, Answered, Failed } result = Outcome::Pending;
        std::uint8_t status = 0;
        std::vector<std::uint8_t> data;
        DeviceFailure failure; // why it failed, or the device's refusal
        bool stray = false;    // a reply to no waiting request came on its session meanwhile
    };

    Session* SessionFor(const Ipv4Address& address);
    void OnConnected(Session* s);
    void OnReadyRead(Session* s);
    bool TakeMessages(Session* s);
    // True when the message answered something asked on this session.
    bool OnMessage(Session* s, const std::uint8_t* data, std::size_t length);
    bool FailOverdue(Session* s);
    void Kill(Session* s, const DeviceFailure& why);
    void OnSocketError(Session* s);
    void Stray(Session* s);
    void SendPending(Session* s, std::uint32_t handle);
    void Finish(Pending& p, Pending::Outcome result, DeviceFailure why = {});
    void CloseSession(Session& s);

    quint16 m_nPort;
    int m_nAnswerBoundMs = kAnswerBoundMs;
    std::uint32_t m_nNextHandle = 0;
    std::vector<std::unique_ptr<Session>> m_sessions;
    std::map<std::uint32_t, Pending> m_pending;
    DeviceFailure m_lastFailure;
    CWaitCancel* m_cancel = nullptr;
};
