#pragma once

#include "net/CEipMessaging.h"

#include <QString>

#include <cstdint>

// A window's EtherNet/IP request side: one exchange per request (send, a fixed 300 ms wait,
// or the answer bound when that is shorter, read, and a resend while the device asks for one), its
// own request and answer buffers, and the device operations with their decodings. Each operation
// answers true or false; LastFailure() then says why the last one failed.
class CEipClient {
public:
    static constexpr int kBufferSize = 500;
    static constexpr int kWaitMs = 300;
    static constexpr int kMaxSends = 3;

    explicit CEipClient(quint16 port = eip::kTcpPort) : m_messaging(port) {}

    void EipBegin() { m_messaging.EipBegin(); }
    void EipEnd() { m_messaging.EipEnd(); }
    CEipMessaging& messaging() { return m_messaging; }
    // How long after a send its answer is awaited; CEipMessaging::kAnswerBoundMs unless set.
    void SetAnswerBoundMs(int ms) { m_messaging.SetAnswerBoundMs(ms); }
    // Why the last operation failed: no answer, a refused or closed connection, an answer
    // that was not one, or the device's refusal with its CIP status. Kind::None after a
    // success; every operation starts by clearing it.
    const DeviceFailure& LastFailure() const { return m_lastFailure; }

    // 0 when an answer was delivered; otherwise the failure of the last read, with the
    // response marked as not answered.
    std::uint32_t EipExchange(const QString& device, const EipRequestRecord& request,
                              EipResponseRecord& response);

    // Sends m_request (m_wRequestLength bytes). True only for an answer with status 0 that
    // fits m_answer; then m_answer and m_wAnswerLength hold it, else they are unchanged.
    bool ExplicitRequest(const QString& device, const QString& host, std::uint8_t service,
                         std::uint16_t classId, std::uint16_t instance, std::uint16_t attribute);
    // A short string attribute: a length byte of 1 to 32 and the ISO-8859-1 characters.
    bool ReadAttributeString(const QString& device, const QString& host, std::uint8_t service,
                             std::uint16_t classId, std::uint16_t instance, std::uint16_t attribute,
                             QString& text);

    bool ReadDeviceIdent(const QString& device, const QString& host);
    bool IsMakerDevice() const { return m_wIdent == eip::EipDeviceIdent; }
    bool ReadFirmwareRevision(const QString& device, const QString& host, QString& text);
    bool ReadReleaseDate(const QString& device, const QString& host, QString& text);
    bool ReadAdapterName(const QString& device, const QString& host, QString& text);
    // The Identity object's vendor ID, which any EtherNet/IP device has.
    bool ReadVendorId(const QString& device, const QString& host, std::uint16_t& vendor);
    // The TCP/IP Interface object's configuration method (the low four bits of its
    // Configuration Control): 0 static, 1 BOOTP, 2 DHCP.
    bool ReadConfigurationMethod(const QString& device, const QString& host, std::uint8_t& method);
    // On when the address comes by BOOTP, whatever the upper bits of the control hold.
    bool ReadBootpEnable(const QString& device, const QString& host, bool& enabled);
    bool ReadRunIdleInput(const QString& device, const QString& host, bool& enabled);
    bool ReadRunIdleOutput(const QString& device, const QString& host, bool& enabled);
    bool SetBootpEnable(const QString& device, const QString& host, bool enable);
    bool SetRunIdleInput(const QString& device, const QString& host, bool enable);
    bool SetRunIdleOutput(const QString& device, const QString& host, bool enable);
    bool RebootDevice(const QString& device, const QString& host);

    // Decodings of an answer; false when it is shorter than what they read.
    static bool RevisionText(const std::uint8_t* answer, int length, QString& text);
    static bool ReleaseDateText(const std::uint8_t* answer, int length, QString& text);

    std::uint16_t m_wIdent = 0;
    std::uint8_t m_answer[kBufferSize] = {};
    std::uint8_t m_request[kBufferSize] = {};
    std::uint16_t m_wRequestLength = 0;
    std::uint16_t m_wAnswerLength = 0;

private:
    bool ReadFlag(const QString& device, const QString& host, std::uint16_t classId,
                  std::uint16_t attribute, bool& enabled);
    bool Write(const QString& device, const QString& host, std::uint16_t classId,
               std::uint16_t attribute, const std::uint8_t* data, std::uint16_t length);
    // True when the answer holds at least bytes bytes; otherwise records it as malformed.
    bool AnswerHolds(int bytes);
    bool Malformed(const QString& why);

    CEipMessaging m_messaging;
    DeviceFailure m_lastFailure;
};
