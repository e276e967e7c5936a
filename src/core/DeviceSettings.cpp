/*
 * Moves the operator's options between memory and QSettings, and parses their command-line forms.
 * The table in Fields() drives loading, saving and the bulk change of waits, reaching each option
 * through a pointer to member, so those loops name no option themselves. DeviceSettingsFile holds
 * only a path and opens a fresh QSettings for each call; it also keeps window geometry and the
 * server's interface, which are not rows of the table. ToReplyOptions converts the stored integers
 * and text into what the server uses.
 */
#include "DeviceSettings.h"

#include "core/RelayCheck.h"

#include <QSettings>

#include <memory>

namespace {

// Both names locate the user's stored configuration, so changing either one makes the program
// start from defaults, with the old values left behind.
constexpr char kOrganization[] = "tarnwick";
constexpr char kApplication[] = "tarnwick";
// Kept beside the settings but not shown in the settings window: what the window was left
// with.
constexpr char kServerInterface[] = "server/interface";

// The caller owns the result. An empty path selects the per-user store; otherwise the path is read
// as an INI file on every platform.
std::unique_ptr<QSettings> open(const QString& path) {
    if (path.isEmpty())
        return std::make_unique<QSettings>(QSettings::UserScope, QString::fromLatin1(kOrganization),
                                           QString::fromLatin1(kApplication));
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace

const std::vector<DeviceSettings::Field>& DeviceSettings::Fields() {
    // Built once, on the first call. The entries are positional, so they must follow the order of
    // Field's members. A Number or Switch row needs a non-null member and an AddressList row a
    // non-null text, because Load and Save dereference them unchecked.
    static const std::vector<Field> fields = {
        {"devices/modbusAnswerWaitMs", "Modbus answer wait (ms)", "modbusAnswerWait",
         &DeviceSettings::m_nModbusWaitMs, kMinWaitMs, kMaxWaitMs, true},
        {"devices/eipAnswerBoundMs", "EtherNet/IP answer bound (ms)", "eipAnswerBound",
         &DeviceSettings::m_nEipBoundMs, kMinWaitMs, kMaxWaitMs, true},
        {"server/dhcp", "Answer bound devices' DHCP requests with DHCP", "dhcp",
         &DeviceSettings::m_nDhcp, 0, 1, false, Field::Kind::Switch},
        {"server/leaseSeconds", "DHCP lease time (s)", "leaseTime",
         &DeviceSettings::m_nLeaseSeconds, 0, kMaxLeaseSeconds, false, Field::Kind::Number,
         "infinite"},
        {"server/echoTransactionId", "Reply with the request's transaction ID", "echoTransactionId",
         &DeviceSettings::m_nEchoTransactionId, 0, 1, false, Field::Kind::Switch},
        // A collection time, not a wait for one device's answer: --device-timeout leaves it.
        {"devices/discoveryListenMs", "Discovery listens for answers (ms)", "discoveryListen",
         &DeviceSettings::m_nDiscoveryListenMs, kMinListenMs, kMaxListenMs, false},
        {"server/trustedRelays", "Answer only these relays (empty: any)", "trustedRelays", nullptr,
         0, 0, false, Field::Kind::AddressList, "", &DeviceSettings::m_strTrustedRelays},
        {"server/startServingAtLaunch", "Start serving at launch", "startServingAtLaunch",
         &DeviceSettings::m_nStartServingAtLaunch, 0, 1, false, Field::Kind::Switch},
    };
    return fields;
}

std::optional<int> DeviceSettings::ParseWaitMs(const QString& text) {
    bool ok = false;
    const int ms = text.trimmed().toInt(&ok, 10);
    // Out-of-range values are refused, not clamped: " 500 " gives 500, while "9", "60001" and
    // "50ms" give nothing.
    if (!ok || ms < kMinWaitMs || ms > kMaxWaitMs)
        return std::nullopt;
    return ms;
}

void DeviceSettings::SetDeviceWaits(int ms) {
    for (const Field& f : Fields())
        if (f.deviceWait && f.member)
            this->*f.member = ms;
}

ReplyOptions DeviceSettings::ToReplyOptions() const {
    ReplyOptions options;
    options.m_bDhcp = m_nDhcp != 0;
    // The stored 0 stands for a lease without end and must be translated, or the reply would carry
    // a lease of zero seconds; 3600 passes through as it is.
    options.m_nLeaseSeconds =
        m_nLeaseSeconds > 0 ? std::uint32_t(m_nLeaseSeconds) : dhcp::kInfiniteLease;
    options.m_bEchoTransactionId = m_nEchoTransactionId != 0;
    options.m_trustedRelays =
        relaycheck::ParseList(m_strTrustedRelays).value_or(std::vector<Ipv4Address>());
    return options;
}

std::optional<int> DeviceSettings::ParseLeaseSeconds(const QString& text) {
    const QString trimmed = text.trimmed();
    // The word is matched in lower case only, and is the one way to get 0, since a typed "0" is
    // refused below.
    if (trimmed == QLatin1String("infinite"))
        return 0;
    bool ok = false;
    const int seconds = trimmed.toInt(&ok, 10);
    // No upper check is needed: toInt already fails above kMaxLeaseSeconds, the largest 32-bit
    // int, so "2147483648" gives nothing.
    if (!ok || seconds < 1)
        return std::nullopt;
    return seconds;
}

DeviceSettings DeviceSettings::Load(QSettings& settings) {
    DeviceSettings loaded;
    for (const Field& f : Fields()) {
        if (f.kind == Field::Kind::AddressList) {
            // An unquoted list in a hand-edited file reads back as a list of strings.
            const QVariant kept = settings.value(QString::fromLatin1(f.key));
            // QSettings splits an unquoted INI value at its commas, and toString() on such a list
            // would give an empty string; joining restores the text ParseList expects.
            const auto list = relaycheck::ParseList(kept.typeId() == QMetaType::QStringList
                                                        ? kept.toStringList().join(u',')
                                                        : kept.toString());
            if (list)
                loaded.*f.text = relaycheck::ListText(*list);
            // Address rows have a null member, so they must not fall through to the integer code.
            continue;
        }
        bool ok = false;
        const int value = settings.value(QString::fromLatin1(f.key)).toInt(&ok);
        // A missing key converts with ok false and so keeps the default. A wait stored as 5 also
        // falls back to its default, not to the minimum of 10.
        if (ok && value >= f.minimum && value <= f.maximum)
            loaded.*f.member = value;
    }
    return loaded;
}

bool DeviceSettings::Save(QSettings& settings) const {
    for (const Field& f : Fields()) {
        if (f.kind == Field::Kind::AddressList)
            settings.setValue(QString::fromLatin1(f.key), this->*f.text);
        else
            settings.setValue(QString::fromLatin1(f.key), this->*f.member);
    }
    // Writes the values out now, so that status() tells how the write went; without it QSettings
    // would write later and a failure would go unseen.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

DeviceSettingsFile DeviceSettingsFile::User() {
    return DeviceSettingsFile();
}

DeviceSettings DeviceSettingsFile::Load() const {
    // The temporary QSettings lives until the end of the full expression, which covers the whole
    // load.
    return DeviceSettings::Load(*open(m_strPath));
}

bool DeviceSettingsFile::Save(const DeviceSettings& settings) const {
    return settings.Save(*open(m_strPath));
}

namespace {
QString geometryKey(const QString& window) {
    // The slashes make nested groups, so each window name gets its own: "main" gives
    // windows/main/geometry.
    return QStringLiteral("windows/%1/geometry").arg(window);
}
} // namespace

QByteArray DeviceSettingsFile::WindowGeometry(const QString& window) const {
    // A missing key yields an invalid QVariant, which converts to an empty array.
    return open(m_strPath)->value(geometryKey(window)).toByteArray();
}

bool DeviceSettingsFile::SetWindowGeometry(const QString& window,
                                           const QByteArray& geometry) const {
    const auto settings = open(m_strPath);
    settings->setValue(geometryKey(window), geometry);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

QString DeviceSettingsFile::ServerInterface() const {
    return open(m_strPath)->value(QLatin1String(kServerInterface)).toString();
}

bool DeviceSettingsFile::SaveServerInterface(const QString& interfaceName) const {
    const auto settings = open(m_strPath);
    settings->setValue(QLatin1String(kServerInterface), interfaceName);
    // Synced before the status is read, as in Save, so the result covers this write.
    settings->sync();
    return settings->status() == QSettings::NoError;
}
