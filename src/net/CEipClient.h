#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "net/CEipMessaging.h"
#include "net/EipDeviceSettings.h"
#include "wire/DeviceIdentity.h"

#include <QString>

#include <cstdint>
#include <functional>

// A window's EtherNet/IP request side: one exchange per request (send, a fixed 300 ms wait,
// or the answer bound when that is shorter, read, and a resend while the device asks for one), its
// own request and answer buffers, and the device operations with their decodings. Each operation
// answers true or false; LastFailure() then says why the last one failed. Every request names
// the device's address and the host adapter's address, which the request record carries.
class CEipClient {
public:
    static constexpr int kBufferSize = 500;
    static constexpr int kWaitMs = 300;
    static constexpr int kMaxSends = 3;
    // The reads of a device window's opening, in the order ReadDeviceInfo sends them.
    static constexpr int kDeviceInfoReads = 7;

    explicit CEipClient(quint16 port = eip::kTcpPort) : m_messaging(port) {}

    void EipBegin() { m_messaging.EipBegin(); }
    void EipEnd() { m_messaging.EipEnd(); }
    CEipMessaging& messaging() { return m_messaging; }
    // How long after a send its answer is awaited; CEipMessaging::kAnswerBoundMs unless set.
    void SetAnswerBoundMs(int ms) { m_messaging.SetAnswerBoundMs(ms); }
    // Whose Cancel ends the waits at once, the operation failing as cancelled.
    void SetCancel(CWaitCancel* cancel) { m_messaging.SetCancel(cancel); }
    // Why the last operation failed: no answer, a refused or closed connection, an answer
    // that was not one, or the device's refusal with its CIP status. Kind::None after a
    // success; every operation starts by clearing it.
    const DeviceFailure& LastFailure() const { return m_lastFailure; }

    // 0 when an answer was delivered; otherwise the failure of the last read, with the
    // response marked as not answered.
    std::uint32_t EipExchange(const Ipv4Address& device, const EipRequestRecord& request,
                              EipResponseRecord& response);

    // Sends m_request (m_wRequestLength bytes). True only for an answer with status 0 that
    // fits m_answer; then m_answer and m_wAnswerLength hold it, else they are unchanged.
    bool ExplicitRequest(const Ipv4Address& device, const Ipv4Address& host, std::uint8_t service,
                         std::uint16_t classId, std::uint16_t instance, std::uint16_t attribute);
    // A short string attribute: a length byte of 1 to 32 and the ISO-8859-1 characters.
    bool ReadAttributeString(const Ipv4Address& device, const Ipv4Address& host,
                             std::uint8_t service, std::uint16_t classId, std::uint16_t instance,
                             std::uint16_t attribute, QString& text);

    bool ReadDeviceIdent(const Ipv4Address& device, const Ipv4Address& host);
    bool IsMakerDevice() const { return m_wIdent == eip::EipDeviceIdent; }
    bool ReadFirmwareRevision(const Ipv4Address& device, const Ipv4Address& host,
                              DeviceIdentity::Revision& revision);
    bool ReadReleaseDate(const Ipv4Address& device, const Ipv4Address& host, QString& text);
    bool ReadAdapterName(const Ipv4Address& device, const Ipv4Address& host, QString& text);
    // The Identity object's vendor ID, which any EtherNet/IP device has.
    bool ReadVendorId(const Ipv4Address& device, const Ipv4Address& host, std::uint16_t& vendor);
    // The Identity object's serial number.
    bool ReadSerialNumber(const Ipv4Address& device, const Ipv4Address& host,
                          std::uint32_t& serial);
    // The Ethernet Link object's Physical Address (instance 1, attribute 3): the MAC of the
    // device's port, which tells who answers at an address where the host has no neighbour
    // entry for it (a device behind a router).
    bool ReadPhysicalAddress(const Ipv4Address& device, const Ipv4Address& host, MacAddress& mac);
    // The TCP/IP Interface object's configuration method (the low four bits of its
    // Configuration Control): 0 static, 1 BOOTP, 2 DHCP.
    bool ReadConfigurationMethod(const Ipv4Address& device, const Ipv4Address& host,
                                 std::uint8_t& method);
    // On when the address comes by BOOTP, whatever the upper bits of the control hold.
    bool ReadBootpEnable(const Ipv4Address& device, const Ipv4Address& host, bool& enabled);
    bool ReadRunIdleInput(const Ipv4Address& device, const Ipv4Address& host, bool& enabled);
    bool ReadRunIdleOutput(const Ipv4Address& device, const Ipv4Address& host, bool& enabled);
    bool SetBootpEnable(const Ipv4Address& device, const Ipv4Address& host, bool enable);
    bool SetRunIdleInput(const Ipv4Address& device, const Ipv4Address& host, bool enable);
    bool SetRunIdleOutput(const Ipv4Address& device, const Ipv4Address& host, bool enable);
    bool RebootDevice(const Ipv4Address& device, const Ipv4Address& host);

    // Called before each read of ReadDeviceInfo with its number (1 to count) and the count.
    using Progress = std::function<void(int read, int count)>;
    // What a device window shows, in one group of seven reads: the maker's identification
    // word, then the firmware revision, the release date and the product name into identity,
    // and the configuration method and both Run/Idle headers into settings. False at the first
    // read that fails, with LastFailure() saying why, or (with LastFailure() clear) when the
    // device is not one of the maker's adapters; what was read before stays filled.
    bool ReadDeviceInfo(const Ipv4Address& device, const Ipv4Address& host,
                        DeviceIdentity& identity, EipDeviceSettings& settings,
                        const Progress& progress = {});

    // Decodings of an answer; false when it is shorter than what they read.
    static bool RevisionOf(const std::uint8_t* answer, int length,
                           DeviceIdentity::Revision& revision);
    static bool ReleaseDateText(const std::uint8_t* answer, int length, QString& text);

    std::uint16_t m_wIdent = 0;
    std::uint8_t m_answer[kBufferSize] = {};
    std::uint8_t m_request[kBufferSize] = {};
    std::uint16_t m_wRequestLength = 0;
    std::uint16_t m_wAnswerLength = 0;

private:
    bool ReadFlag(const Ipv4Address& device, const Ipv4Address& host, std::uint16_t classId,
                  std::uint16_t attribute, bool& enabled);
    bool Write(const Ipv4Address& device, const Ipv4Address& host, std::uint16_t classId,
               std::uint16_t attribute, const std::uint8_t* data, std::uint16_t length);
    // True when the answer holds at least bytes bytes; otherwise records it as malformed.
    bool AnswerHolds(int bytes);
    bool Malformed(const QString& why);

    CEipMessaging m_messaging;
    DeviceFailure m_lastFailure;
};
