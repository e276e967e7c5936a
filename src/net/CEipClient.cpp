/*
 * Reads and writes a device's settings as EtherNet/IP explicit requests, one at a time. The
 * attribute readers and writers end in ExplicitRequest or, for strings, ReadAttributeString; both
 * hand a request to EipExchange, which sends it, waits and reads the answer. ExplicitRequest takes
 * its payload from m_request and leaves the answer in m_answer, each with its length beside it, so
 * one call has to end before the next begins. When a call returns false because the exchange
 * failed or the answer was malformed, m_lastFailure holds the reason.
 */
#include "CEipClient.h"

#include "common/Bytes.h"
#include "wire/EipConstants.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Set for a cancel as well as for a failed exchange, so the message does not tell them apart;
// m_lastFailure does.
constexpr char kNoAnswerText[] = "Request failed: Target is not responding";
constexpr std::uint16_t kInstance = 1;

// The fixed wait after each send: socket, timer and paint events go on (BOOTP requests are
// still taken in), the operator's input waits until the request has ended.
void waitFixed(int ms, CWaitCancel* cancel) {
    // The timer has the local loop as its receiver. If a cancel ends the wait early, the loop is
    // destroyed and the pending timer goes with it, so it cannot fire into a dead object.
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    CWaitCancel::Run(wait, cancel);
}

} // namespace

// A result of 0 says that an answer was read, not that the device agreed: the caller still has to
// check response.status(). A device that reports send-again is asked anew with the same request.
std::uint32_t CEipClient::EipExchange(const Ipv4Address& device, const EipRequestRecord& request,
                                      EipResponseRecord& response) {
    std::uint32_t result = 0;
    m_lastFailure = {};
    for (int sends = 1;; ++sends) {
        // A cancelled operation sends nothing more, not even the rest of its requests.
        if (CWaitCancel::Stops(m_messaging.cancel())) {
            m_lastFailure = DeviceFailure::Cancelled();
            response.setStatus(EipResponseRecord::kStatusNoAnswer);
            response.setMessage(kNoAnswerText);
            return CEipMessaging::NoAnswer;
        }
        const std::uint32_t handle = m_messaging.EipSendRequest(device, request);
        // The shorter of the two bounds applies, and it is spent in full even when the answer
        // comes early, because nothing but the timer or a cancel ends the wait.
        waitFixed(std::min(kWaitMs, m_messaging.AnswerBoundMs()), m_messaging.cancel());
        result = m_messaging.EipReadResponse(handle, response);
        // Only the last send counts: busy, asked again and then answered is a success.
        m_lastFailure = m_messaging.LastFailure();
        // The response object is reused from send to send, so a failed read overwrites the status
        // that an earlier send may have left there.
        if (result != 0) {
            response.setStatus(EipResponseRecord::kStatusNoAnswer);
            response.setMessage(kNoAnswerText);
        }
        // The count starts at 1 and includes the first send: a limit of 3 would allow two repeats.
        // At the limit, the send-again status itself goes back to the caller.
        if (response.status() != EipResponseRecord::kStatusSendAgain || sends >= kMaxSends)
            return result;
    }
}

// The caller sets m_wRequestLength first, to 0 when there is no payload. After false, m_answer and
// m_wAnswerLength still hold an earlier answer, so they may be used only after true.
bool CEipClient::ExplicitRequest(const Ipv4Address& device, const Ipv4Address& host,
                                 std::uint8_t service, std::uint16_t classId,
                                 std::uint16_t instance, std::uint16_t attribute) {
    EipRequestRecord request;
    const std::uint16_t length = std::min<std::uint16_t>(m_wRequestLength, kBufferSize);
    request.Set(service, classId, instance, attribute, m_request, length, host);
    EipResponseRecord response;
    if (EipExchange(device, request, response) != 0)
        return false;
    // Only a plain success counts: a refused write must not show as done, and an answer
    // larger than the buffer is not cut short.
    if (response.status() != eip::kCipSuccess)
        return false;
    if (response.dataLength() > kBufferSize)
        return Malformed(QStringLiteral("%1 bytes, more than the %2-byte answer buffer")
                             .arg(response.dataLength())
                             .arg(kBufferSize));
    std::memcpy(m_answer, response.data(), response.dataLength());
    m_wAnswerLength = response.dataLength();
    return true;
}

// Reads a string that starts with its length byte. It works on its own response and leaves the
// shared request and answer buffers alone. On failure text keeps its former value.
bool CEipClient::ReadAttributeString(const Ipv4Address& device, const Ipv4Address& host,
                                     std::uint8_t service, std::uint16_t classId,
                                     std::uint16_t instance, std::uint16_t attribute,
                                     QString& text) {
    EipRequestRecord request;
    request.Set(service, classId, instance, attribute, nullptr, 0, host);
    EipResponseRecord response;
    if (EipExchange(device, request, response) != 0 || response.status() != eip::kCipSuccess)
        return false;
    const int length = response.dataLength();
    if (length < 2)
        return Malformed(QStringLiteral("%1 bytes where a string needs at least 2").arg(length));
    const int n = response.data()[0];
    // The count must be 1 to 32 and fit in the bytes behind it. In a 6-byte answer a count of 5
    // passes, while 6 would read one byte past the end.
    if (n == 0 || n > 32 || n > length - 1)
        return Malformed(
            QStringLiteral("string length %1 in an answer of %2 bytes").arg(n).arg(length));
    // The text ends at the first NUL within the count, so padding is dropped: a count of 5 over
    // "AB" and three NULs gives "AB".
    const char* chars = reinterpret_cast<const char*>(response.data() + 1);
    // Devices send their strings as ISO-8859-1, whatever the host's locale.
    text = QString::fromLatin1(chars, qsizetype(strnlen(chars, std::size_t(n))));
    return true;
}

// Returns false so that a reader can record the reason and give up in one statement. It replaces
// what the exchange left in m_lastFailure.
bool CEipClient::Malformed(const QString& why) {
    m_lastFailure = DeviceFailure::Malformed(why);
    return false;
}

// Belongs after a successful ExplicitRequest, as the right side of its &&: a failed request then
// keeps its own reason instead of being reported as a short answer. Surplus bytes are accepted.
bool CEipClient::AnswerHolds(int bytes) {
    if (m_wAnswerLength >= bytes)
        return true;
    return Malformed(
        QStringLiteral("%1 bytes where %2 are needed").arg(m_wAnswerLength).arg(bytes));
}

// Works on the bytes passed in, not on m_answer. A short input gives false, leaves revision as it
// was and records no failure.
bool CEipClient::RevisionOf(const std::uint8_t* answer, int length,
                            DeviceIdentity::Revision& revision) {
    if (length < 2)
        return false;
    revision = {answer[0], answer[1]};
    return true;
}

// Prints the bytes as hex digits in the order 1, 0, 3, 2, so packed decimal digits read as they
// stand: 12 34 56 78 becomes " (34/12/7856)". The leading space lets the text follow another
// directly.
bool CEipClient::ReleaseDateText(const std::uint8_t* answer, int length, QString& text) {
    if (length < 4)
        return false;
    const auto hex = [](unsigned v) {
        return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
    };
    text = QStringLiteral(" (") + hex(answer[1]) + QLatin1Char('/') + hex(answer[0]) +
           QLatin1Char('/') + hex(answer[3]) + hex(answer[2]) + QLatin1Char(')');
    return true;
}

bool CEipClient::ReadDeviceIdent(const Ipv4Address& device, const Ipv4Address& host) {
    // A read carries no payload. Without this reset, the length left by an earlier write would
    // send its bytes along again.
    m_wRequestLength = 0;
    if (!ExplicitRequest(device, host, eip::kSvcGetAttributeSingle, eip::kClassMaker, kInstance,
                         eip::kAttrDeviceIdent) ||
        !AnswerHolds(2))
        return false;
    // Low byte first: 34 12 gives 0x1234. After a failed read the former ident stays in m_wIdent.
    m_wIdent = ByteReader(m_answer, m_wAnswerLength).le16();
    return true;
}

bool CEipClient::ReadFirmwareRevision(const Ipv4Address& device, const Ipv4Address& host,
                                      DeviceIdentity::Revision& revision) {
    m_wRequestLength = 0;
    return ExplicitRequest(device, host, eip::kSvcGetAttributeSingle, eip::kClassIdentity,
                           kInstance, eip::kAttrRevision) &&
           AnswerHolds(2) && RevisionOf(m_answer, m_wAnswerLength, revision);
}

bool CEipClient::ReadReleaseDate(const Ipv4Address& device, const Ipv4Address& host,
                                 QString& text) {
    m_wRequestLength = 0;
    return ExplicitRequest(device, host, eip::kSvcGetAttributeSingle, eip::kClassIdentity,
                           kInstance, eip::kAttrReleaseDate) &&
           AnswerHolds(4) && ReleaseDateText(m_answer, m_wAnswerLength, text);
}

// Needs no reset of m_wRequestLength, since ReadAttributeString passes an empty payload of its
// own.
bool CEipClient::ReadAdapterName(const Ipv4Address& device, const Ipv4Address& host,
                                 QString& text) {
    return ReadAttributeString(device, host, eip::kSvcGetAttributeSingle, eip::kClassIdentity,
                               kInstance, eip::kAttrProductName, text);
}

bool CEipClient::ReadVendorId(const Ipv4Address& device, const Ipv4Address& host,
                              std::uint16_t& vendor) {
    m_wRequestLength = 0;
    if (!ExplicitRequest(device, host, eip::kSvcGetAttributeSingle, eip::kClassIdentity, kInstance,
                         eip::kAttrVendorId) ||
        !AnswerHolds(2))
        return false;
    vendor = ByteReader(m_answer, m_wAnswerLength).le16();
    return true;
}

bool CEipClient::ReadSerialNumber(const Ipv4Address& device, const Ipv4Address& host,
                                  std::uint32_t& serial) {
    m_wRequestLength = 0;
    if (!ExplicitRequest(device, host, eip::kSvcGetAttributeSingle, eip::kClassIdentity, kInstance,
                         eip::kAttrSerialNumber) ||
        !AnswerHolds(4))
        return false;
    // Four bytes, low byte first: 78 56 34 12 gives 0x12345678.
    serial = ByteReader(m_answer, m_wAnswerLength).le32();
    return true;
}

bool CEipClient::ReadPhysicalAddress(const Ipv4Address& device, const Ipv4Address& host,
                                     MacAddress& mac) {
    m_wRequestLength = 0;
    if (!ExplicitRequest(device, host, eip::kSvcGetAttributeSingle, eip::kClassEthernetLink,
                         kInstance, eip::kAttrPhysicalAddress) ||
        !AnswerHolds(6))
        return false;
    // AnswerHolds(6) has passed by now, so a full address is there to copy.
    MacAddress::Octets octets{};
    ByteReader(m_answer, m_wAnswerLength).copyTo(octets);
    mac = MacAddress(octets);
    return true;
}

bool CEipClient::ReadFlag(const Ipv4Address& device, const Ipv4Address& host, std::uint16_t classId,
                          std::uint16_t attribute, bool& enabled) {
    m_wRequestLength = 0;
    if (!ExplicitRequest(device, host, eip::kSvcGetAttributeSingle, classId, kInstance,
                         attribute) ||
        !AnswerHolds(1))
        return false;
    // Any nonzero first byte counts as on; further bytes are ignored.
    enabled = m_answer[0] != 0;
    return true;
}

bool CEipClient::ReadConfigurationMethod(const Ipv4Address& device, const Ipv4Address& host,
                                         std::uint8_t& method) {
    m_wRequestLength = 0;
    if (!ExplicitRequest(device, host, eip::kSvcGetAttributeSingle, eip::kClassTcpIpInterface,
                         kInstance, eip::kAttrConfigurationControl) ||
        !AnswerHolds(1))
        return false;
    // The method sits in the low bits of the first byte of the little-endian double word.
    method = std::uint8_t(eip::ConfigMethod(m_answer[0]));
    return true;
}

// The return value tells whether the read worked, enabled whether the method is BOOTP. Every other
// method gives enabled = false with a return of true.
bool CEipClient::ReadBootpEnable(const Ipv4Address& device, const Ipv4Address& host,
                                 bool& enabled) {
    std::uint8_t method = 0;
    if (!ReadConfigurationMethod(device, host, method))
        return false;
    enabled = method == eip::kConfigMethodBootp;
    return true;
}

bool CEipClient::ReadRunIdleInput(const Ipv4Address& device, const Ipv4Address& host,
                                  bool& enabled) {
    return ReadFlag(device, host, eip::kClassMaker, eip::kAttrRunIdleInput, enabled);
}

bool CEipClient::ReadRunIdleOutput(const Ipv4Address& device, const Ipv4Address& host,
                                   bool& enabled) {
    return ReadFlag(device, host, eip::kClassMaker, eip::kAttrRunIdleOutput, enabled);
}

// Stops at the first read that fails. The fields filled before it keep their new values, so after
// false both identity and settings may be a mix of old and new.
bool CEipClient::ReadDeviceInfo(const Ipv4Address& device, const Ipv4Address& host,
                                DeviceIdentity& identity, EipDeviceSettings& settings,
                                const Progress& progress) {
    // The ident comes first: a device that IsMakerDevice turns down costs one exchange instead of
    // seven. In that case the result is false although the read itself succeeded.
    const std::function<bool()> reads[] = {
        [&] { return ReadDeviceIdent(device, host) && IsMakerDevice(); },
        [&] {
            // Read into a local first, so that identity.revision is set only once there is a
            // value.
            DeviceIdentity::Revision revision;
            if (!ReadFirmwareRevision(device, host, revision))
                return false;
            identity.revision = revision;
            return true;
        },
        [&] { return ReadReleaseDate(device, host, identity.releaseDate); },
        [&] { return ReadAdapterName(device, host, identity.productName); },
        [&] { return ReadConfigurationMethod(device, host, settings.configMethod); },
        [&] { return ReadRunIdleInput(device, host, settings.runIdleInput); },
        [&] { return ReadRunIdleOutput(device, host, settings.runIdleOutput); },
    };
    // The loop bound and the total given to progress both rest on this count, so adding a read
    // without raising it stops the build.
    static_assert(std::size(reads) == kDeviceInfoReads);
    for (int i = 0; i < kDeviceInfoReads; ++i) {
        // Reported before the read: 7 of 7 means that the last read is starting, not that it is
        // done.
        if (progress)
            progress(i + 1, kDeviceInfoReads);
        if (!reads[i]())
            return false;
    }
    return true;
}

// Leaves payload and length in the shared members, where ExplicitRequest picks them up. True means
// that the device answered with success.
bool CEipClient::Write(const Ipv4Address& device, const Ipv4Address& host, std::uint16_t classId,
                       std::uint16_t attribute, const std::uint8_t* data, std::uint16_t length) {
    std::memcpy(m_request, data, length);
    m_wRequestLength = length;
    return ExplicitRequest(device, host, eip::kSvcSetAttributeSingle, classId, kInstance,
                           attribute);
}

bool CEipClient::SetBootpEnable(const Ipv4Address& device, const Ipv4Address& host, bool enable) {
    // The attribute is a little-endian double word, so the value goes into the first byte and the
    // other three are zero. Switching BOOTP off writes the static method.
    const std::uint8_t value[4] = {
        std::uint8_t(enable ? eip::kConfigControlBootp : eip::kConfigControlStatic), 0, 0, 0};
    return Write(device, host, eip::kClassTcpIpInterface, eip::kAttrConfigurationControl, value, 4);
}

bool CEipClient::SetRunIdleInput(const Ipv4Address& device, const Ipv4Address& host, bool enable) {
    const std::uint8_t value = enable ? 1 : 0;
    return Write(device, host, eip::kClassMaker, eip::kAttrRunIdleInput, &value, 1);
}

bool CEipClient::SetRunIdleOutput(const Ipv4Address& device, const Ipv4Address& host, bool enable) {
    const std::uint8_t value = enable ? 1 : 0;
    return Write(device, host, eip::kClassMaker, eip::kAttrRunIdleOutput, &value, 1);
}

// Fills the request itself because Write is tied to the set-attribute service. The reset addresses
// the whole instance, hence attribute 0. A device that restarts without answering gives false.
bool CEipClient::RebootDevice(const Ipv4Address& device, const Ipv4Address& host) {
    const std::uint8_t type = 0;
    std::memcpy(m_request, &type, 1);
    m_wRequestLength = 1;
    return ExplicitRequest(device, host, eip::kSvcReset, eip::kClassIdentity, kInstance, 0);
}
