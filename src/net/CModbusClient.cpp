/*
 * Talks Modbus over one TCP connection at a time and makes each request look like a plain blocking
 * call. An operation passes BeginOperation, builds a frame under a new transaction number and
 * hands it to SendRequest, whose WaitAnswer runs the event loop until the socket handlers have set
 * an answer or an end. The handlers and the wait share the m_b flags, so the order in which these
 * are set matters. m_lastFailure tells how the latest operation failed, m_endFailure why the
 * connection ended.
 */
#include "CModbusClient.h"

#include "common/Bytes.h"
#include "wire/ModbusExceptions.h"
#include "wire/ModbusRegisterMap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

// Only the digits are put in upper case, so 10 gives 0x0A.
QString hexByte(unsigned value) {
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

CModbusClient::CModbusClient(quint16 port, QObject* parent) : QObject(parent), m_nPort(port) {}

CModbusClient::~CModbusClient() {
    // A plain pointer into m_sockets, so it is cleared before the sockets it could point to are
    // destroyed.
    m_pSocket = nullptr;
    m_sockets.clear();
    m_released.clear();
}

bool CModbusClient::ConnectDevice(const Ipv4Address& address) {
    m_lastFailure = {};
    m_endFailure = {};
    m_bAnswer = false;
    m_bConnected = false;
    m_bAwaiting = false;
    m_nUnanswered = 0;
    m_answers.Reset();
    // A connection that is still waiting for the device's close is not needed any more.
    if (m_pSocket)
        Release(m_pSocket);
    m_released.clear(); // no notice of theirs can be under way here

    auto socket = std::make_unique<CClientSock>();
    connect(socket.get(), &CClientSock::received, this, &CModbusClient::OnClientReceive);
    connect(socket.get(), &CClientSock::closed, this, &CModbusClient::OnClientClose);
    socket->Connect(address, m_nPort);
    m_pSocket = socket.get();
    m_sockets.push_back(std::move(socket));
    // Set before the device has accepted, because BeginOperation would otherwise refuse the read
    // below. That read is the real test of the connection.
    m_bConnected = true;

    PumpSteps(kConnectSteps);
    if (!ReadInputRegisters(modbus::REG_FIRMWARE_REVISION, 1, m_nAnswerWaitMs))
        DisconnectDevice();
    return m_bConnected;
}

void CModbusClient::DisconnectDevice() {
    if (!m_bConnected)
        return;
    // Cleared before the socket is touched, so that OnClientClose takes the close that follows as
    // expected and records no failure. After a half-close the socket stays in m_pSocket until that
    // notice comes.
    m_bConnected = false;
    m_bAwaiting = false;
    if (m_pSocket->IsConnected())
        m_pSocket->ShutdownSend();
    else
        Release(m_pSocket); // a connect that never finished: given up now, no close to await
}

// Each step sleeps a millisecond and then runs events, so steps is roughly the least time in
// milliseconds. The socket handlers can run in here: after a call the connection may have ended
// and m_pSocket may be null.
void CModbusClient::PumpSteps(unsigned steps) {
    for (unsigned i = 0; i < steps && !CWaitCancel::Stops(m_cancel); ++i) {
        QThread::msleep(1);
        CWaitCancel::ProcessEvents(m_cancel);
    }
}

bool CModbusClient::WaitAnswer(std::uint8_t function, unsigned timeoutMs) {
    m_lastFailure = {};
    QElapsedTimer clock;
    clock.start();
    // Measured by the clock and not by counting steps, as a step takes longer than its sleep when
    // events have work to do.
    while (clock.elapsed() < qint64(timeoutMs)) {
        PumpSteps(1);
        if (m_bAnswer || (!m_bConnected && m_endFailure.Failed()) || CWaitCancel::Stops(m_cancel))
            break;
    }
    // From here on a late answer to this request is counted with the unasked bytes.
    m_bAwaiting = false;
    // An answer that came in the same step as the cancel still counts.
    if (!m_bAnswer && CWaitCancel::Stops(m_cancel))
        return Fail(DeviceFailure::Cancelled());
    if (!m_bAnswer) {
        // A close during the wait says more than the wait running out.
        if (!m_bConnected && m_endFailure.Failed())
            return Fail(m_endFailure);
        // Some bytes without a whole frame point to a peer that talks something else, so this is
        // kept apart from silence.
        if (m_bBytes)
            return Fail(DeviceFailure::Malformed(QStringLiteral("no whole frame came")));
        return Fail(DeviceFailure::NoAnswer(int(timeoutMs), m_pSocket && m_pSocket->IsConnected()));
    }
    m_bAnswer = false;
    const std::uint8_t* answer = m_answers.answer();
    // m_bAnswer is set by any whole frame, so the number has to be compared here: a late frame 6
    // during request 7 ends the wait as malformed.
    const std::uint16_t transaction =
        ByteReader(answer, std::size_t(m_answers.answerSize())).at(modbus::kOffTransaction).be16();
    if (transaction != m_wTransaction)
        return Fail(DeviceFailure::Malformed(QStringLiteral("transaction %1 where %2 was asked")
                                                 .arg(transaction)
                                                 .arg(m_wTransaction)));
    std::uint8_t code = 0;
    // Tested before the plain comparison of functions, because a Modbus exception carries the
    // function with its top bit set, 0x84 for 0x04, and would be reported there as a wrong
    // function.
    if (modbus::ExceptionOf(answer, m_answers.answerSize(), function, code))
        return Fail(DeviceFailure::Modbus(answer[modbus::kOffFunction], code));
    if (answer[modbus::kOffFunction] != function)
        return Fail(DeviceFailure::Malformed(
            QStringLiteral("function %1 where %2 was asked")
                .arg(hexByte(answer[modbus::kOffFunction]), hexByte(function))));
    return true;
}

// The result is false in every case, so a caller can record the reason and return in one
// statement.
bool CModbusClient::Fail(DeviceFailure why) {
    m_lastFailure = std::move(why);
    return false;
}

bool CModbusClient::BeginOperation() {
    m_lastFailure = {};
    if (CWaitCancel::Stops(m_cancel))
        return Fail(DeviceFailure::Cancelled());
    if (m_bConnected)
        return true;
    // The reason the connection ended is given again for every later operation, until the next
    // ConnectDevice clears it.
    return Fail(m_endFailure.Failed() ? m_endFailure
                                      : DeviceFailure::NotSent(QStringLiteral("not connected")));
}

std::uint16_t CModbusClient::AnswerRegister(int index) const {
    return modbus::AnswerRegister(m_answers.answer(), m_answers.answerSize(), index);
}

bool CModbusClient::SendRequest(const std::uint8_t* frame, int size, std::uint8_t function,
                                unsigned timeoutMs) {
    // The state of the wait is set before the frame goes out, so that whatever arrives is judged
    // against this request. m_pSocket is valid here because BeginOperation found m_bConnected set,
    // and no events have run since.
    m_bBytes = false;
    m_bAwaiting = true;
    m_nWaitMs = timeoutMs;
    m_waitClock.start();
    m_pSocket->Send(frame, size);
    return WaitAnswer(function, timeoutMs);
}

bool CModbusClient::ReadInputRegisters(std::uint16_t first, std::uint16_t quantity,
                                       unsigned timeoutMs) {
    if (!BeginOperation())
        return false;
    std::uint8_t frame[modbus::kReadRequestSize];
    const int size = modbus::BuildReadInputRegisters(frame, ++m_wTransaction, first, quantity);
    if (!SendRequest(frame, size, modbus::kFnReadInputRegisters, timeoutMs))
        return false;
    // An answer counts only when it holds every register value that will be read from it.
    if (AnswerSize() < modbus::kOffAnswerValues + 2 * quantity)
        return Fail(
            DeviceFailure::Malformed(QStringLiteral("%1 bytes where %2 registers were asked")
                                         .arg(AnswerSize())
                                         .arg(quantity)));
    return true;
}

bool CModbusClient::WriteRegisters(std::uint16_t first, std::uint16_t n,
                                   const std::uint16_t* values, unsigned timeoutMs) {
    if (!BeginOperation())
        return false;
    std::uint8_t frame[modbus::kMaxFrameSize];
    const int size = modbus::BuildWriteRegisters(frame, ++m_wTransaction, first, {values, n});
    // The builder reports by size 0 that the values do not fit; nothing has been sent then and the
    // connection stays usable.
    if (size == 0)
        return Fail(
            DeviceFailure::NotSent(QStringLiteral("%1 registers do not fit one frame").arg(n)));
    return SendRequest(frame, size, modbus::kFnWriteMultipleRegisters, timeoutMs);
}

bool CModbusClient::SendDiagnostic(std::uint16_t subFunction, std::uint16_t data,
                                   unsigned timeoutMs) {
    if (!BeginOperation())
        return false;
    std::uint8_t frame[modbus::kDiagnosticSize];
    const int size = modbus::BuildDiagnostic(frame, ++m_wTransaction, subFunction, data);
    return SendRequest(frame, size, modbus::kFnDiagnostics, timeoutMs);
}

void CModbusClient::OnClientReceive(CClientSock* socket) {
    if (socket != m_pSocket) {
        // Bytes of an earlier connection answer nothing that is asked now.
        std::uint8_t sink[256];
        while (socket->Receive(sink, sizeof sink) > 0) {
        }
        return;
    }
    std::uint8_t buffer[4096];
    for (qint64 n; (n = socket->Receive(buffer, sizeof buffer)) > 0;) {
        m_bBytes = true;
        // One read can bring several frames or a part of one. Take says how many bytes it used and
        // whether they completed a frame, and must use at least one for the loop to end.
        for (std::size_t at = 0; at < std::size_t(n);) {
            bool completed = false;
            const std::size_t taken = m_answers.Take(buffer + at, std::size_t(n) - at, completed);
            at += taken;
            // Every byte counts at first; only the awaited answer sets the count back to 0, so a
            // device that keeps sending other frames reaches the limit.
            m_nUnanswered += taken;
            if (!completed)
                continue;
            m_bAnswer = true;
            // Only the one answer a request waits for counts as an answer; frames of other
            // transactions, or the same answer again, are just bytes.
            const std::uint16_t transaction = ByteReader(m_answers.answer(), 2).be16();
            if (m_bAwaiting && transaction == m_wTransaction) {
                m_bAwaiting = false;
                m_nUnanswered = 0;
            }
        }
        // Tested once per buffer, so the count can pass the limit by up to 4096 bytes.
        if (m_nUnanswered > kUnansweredLimit) {
            // After our own disconnect the flood is no failure to report, but the socket is given
            // up all the same.
            if (m_bConnected)
                m_endFailure = DeviceFailure::Malformed(
                    QStringLiteral("sent more than %1 KB without an answer")
                        .arg(kUnansweredLimit / 1024));
            m_bConnected = false;
            m_bAnswer = false;
            m_bAwaiting = false;
            m_answers.Reset();
            Release(socket);
            return;
        }
        // The wait is over: the rest is read after its outcome has been given.
        if (m_bAwaiting && m_waitClock.elapsed() >= qint64(m_nWaitMs))
            return;
    }
}

// The close of a socket that is not the current one only releases it and leaves the state of the
// present connection alone.
void CModbusClient::OnClientClose(CClientSock* socket) {
    if (socket == m_pSocket) {
        // Only the device's doing counts; after our own half-close it is expected.
        if (m_bConnected)
            m_endFailure = DeviceFailure::FromSocketError(socket->EndReason(), socket->EndText());
        m_bConnected = false;
        m_answers.Reset();
    }
    Release(socket);
}

// Moves the socket from m_sockets to m_released, which keeps the object alive while its own signal
// may still be running. A second call for the same socket finds no entry and does nothing.
void CModbusClient::Release(CClientSock* socket) {
    if (socket == m_pSocket)
        m_pSocket = nullptr;
    const auto it = std::find_if(m_sockets.begin(), m_sockets.end(),
                                 [socket](const auto& owned) { return owned.get() == socket; });
    if (it == m_sockets.end())
        return;
    // Disconnected first, so that Close cannot lead back into OnClientClose.
    socket->disconnect(this);
    socket->Close();
    // It may be raising the notice that brought us here: destroy it at the next connect.
    m_released.push_back(std::move(*it));
    m_sockets.erase(it);
}

// True means more than an open port: ConnectDevice succeeds only after the device has answered a
// register read.
bool CModbusClient::ProbeModbusDevice(const Ipv4Address& address) {
    if (!ConnectDevice(address))
        return false;
    DisconnectDevice();
    return true;
}

// Needs a connection made by ConnectDevice. The results are filled in as the reads succeed, so a
// failure at the adapter name leaves the revision and date new and the rest as it was.
bool CModbusClient::ReadDeviceInfo(DeviceIdentity& identity, ModbusDeviceSettings& settings) {
    m_lastFailure = {};
    PumpSteps(kConnectSteps);
    if (!ReadInputRegisters(modbus::REG_FIRMWARE_REVISION, 1, m_nAnswerWaitMs))
        return false;
    // Copied out at once, because the next read replaces the answer that AnswerRegister looks at.
    const std::uint16_t revision = AnswerRegister(0);
    if (!ReadInputRegisters(modbus::REG_RELEASE_DATE, modbus::kReleaseDateRegisters,
                            m_nAnswerWaitMs))
        return false;
    identity.revision = modbus::RevisionOf(revision);
    identity.releaseDate = modbus::ReleaseDateText(AnswerRegister(0), AnswerRegister(1));
    if (!ReadInputRegisters(modbus::REG_ADAPTER_NAME, modbus::kAdapterNameRegisters,
                            m_nAnswerWaitMs))
        return false;
    identity.productName = modbus::AdapterNameFromAnswer(Answer(), AnswerSize());
    if (!ReadInputRegisters(modbus::REG_BOOTP_ENABLE, 1, m_nAnswerWaitMs))
        return false;
    settings.bootp = AnswerRegister(0);
    if (!ReadInputRegisters(modbus::REG_ARP_ENABLE, 1, m_nAnswerWaitMs))
        return false;
    settings.arp = AnswerRegister(0);
    return true;
}

// True only when the device answers the request; one that restarts without answering gives a
// failure.
bool CModbusClient::RebootDevice() {
    return SendDiagnostic(modbus::kDiagRestartCommunications, 0, m_nAnswerWaitMs);
}

bool CModbusClient::SetBootpEnable(bool on) {
    // A local is enough, as the frame is built from it before WriteRegisters returns.
    const std::uint16_t value = on ? 1 : 0;
    return WriteRegisters(modbus::REG_BOOTP_ENABLE, 1, &value, m_nAnswerWaitMs);
}

bool CModbusClient::SetArpEnable(bool on) {
    const std::uint16_t value = on ? 1 : 0;
    return WriteRegisters(modbus::REG_ARP_ENABLE, 1, &value, m_nAnswerWaitMs);
}
