#pragma once

#include "common/Ipv4Address.h"
#include "net/CClientSock.h"
#include "net/CWaitCancel.h"
#include "net/DeviceFailure.h"
#include "net/ModbusDeviceSettings.h"
#include "wire/CModbusAnswerAssembler.h"
#include "wire/DeviceIdentity.h"
#include "wire/ModbusFrames.h"
#include "wire/ModbusRegisterMap.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

// A window's Modbus TCP client: one short connection at a time, proved with one read,
// used for a few requests and half-closed. Waits deliver socket, timer and paint events
// but hold user input back until the operation ends; taking in what a device sends stops
// at the wait's bound. Each operation answers true or false;
// LastFailure() then says why the last one failed.
class CModbusClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 50; // the answer wait unless SetAnswerWaitMs sets one
    static constexpr int kConnectSteps = 20;
    // A connection that brings this many bytes with no answer to the request asked on it is
    // closed: a device cannot keep the program busy by talking.
    static constexpr std::size_t kUnansweredLimit = 64 * 1024;

    explicit CModbusClient(quint16 port = modbus::kTcpPort, QObject* parent = nullptr);
    ~CModbusClient() override;

    bool ConnectDevice(const Ipv4Address& address);
    void DisconnectDevice();
    void PumpSteps(unsigned steps);
    bool WaitAnswer(std::uint8_t function, unsigned timeoutMs);

    bool ReadInputRegisters(std::uint16_t first, std::uint16_t quantity, unsigned timeoutMs);
    bool WriteRegisters(std::uint16_t first, std::uint16_t n, const std::uint16_t* values,
                        unsigned timeoutMs);
    bool SendDiagnostic(std::uint16_t subFunction, std::uint16_t data, unsigned timeoutMs);

    // The operations on the device.
    bool ProbeModbusDevice(const Ipv4Address& address);
    // What a device window shows, on a proved connection: the firmware revision, the release
    // date and the adapter name into identity, the BOOTP and ARP registers into settings.
    // False at the first read that fails.
    bool ReadDeviceInfo(DeviceIdentity& identity, ModbusDeviceSettings& settings);
    bool RebootDevice();
    bool SetBootpEnable(bool on);
    bool SetArpEnable(bool on);

    // How long the device operations wait for each answer (a device behind a slow link
    // needs more than kTimeoutMs).
    void SetAnswerWaitMs(unsigned ms) { m_nAnswerWaitMs = ms; }
    // Whose Cancel ends the waits at once, the operation failing as cancelled (none unless
    // set); it must outlive this client.
    void SetCancel(CWaitCancel* cancel) { m_cancel = cancel; }

    bool IsConnected() const { return m_bConnected; }
    // Why the last operation failed: nothing sent, a refused or closed connection, no
    // answer within its wait, an answer that was not one, or the device's exception.
    // Kind::None after a success; every operation starts by clearing it.
    const DeviceFailure& LastFailure() const { return m_lastFailure; }
    std::uint16_t Transaction() const { return m_wTransaction; }
    void SetTransaction(std::uint16_t value) { m_wTransaction = value; }
    // The register value at index i of the last read answer.
    std::uint16_t AnswerRegister(int index) const;
    const std::uint8_t* Answer() const { return m_answers.answer(); }
    int AnswerSize() const { return m_answers.answerSize(); }
    // Connections still open: the current one and any whose close is still awaited.
    int LiveConnections() const { return int(m_sockets.size()); }

    void OnClientReceive(CClientSock* socket);
    void OnClientClose(CClientSock* socket);

private:
    bool SendRequest(const std::uint8_t* frame, int size, std::uint8_t function,
                     unsigned timeoutMs);
    void Release(CClientSock* socket);
    // Clears the last failure; false (with the reason recorded) when there is no connection
    // to send on.
    bool BeginOperation();
    bool Fail(DeviceFailure why);

    quint16 m_nPort;
    unsigned m_nAnswerWaitMs = kTimeoutMs;
    CClientSock* m_pSocket = nullptr;
    std::vector<std::unique_ptr<CClientSock>> m_sockets;  // current and awaiting their close
    std::vector<std::unique_ptr<CClientSock>> m_released; // closed, destroyed at a safe point
    bool m_bConnected = false;
    bool m_bAnswer = false;
    bool m_bBytes = false;     // bytes came since the last request, whole frame or not
    bool m_bAwaiting = false;  // a request waits for the answer with its transaction
    QElapsedTimer m_waitClock; // since the request that is waited for was sent
    unsigned m_nWaitMs = 0;
    std::size_t m_nUnanswered = 0; // bytes taken since the last answer to a request
    DeviceFailure m_lastFailure;
    CWaitCancel* m_cancel = nullptr;
    DeviceFailure m_endFailure; // why the device ended the current connection
    CModbusAnswerAssembler m_answers;
    std::uint16_t m_wTransaction = 0;
};
