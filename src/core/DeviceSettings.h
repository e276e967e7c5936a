#pragma once

#include "core/ReplyOptions.h"
#include "net/CDeviceDiscovery.h"
#include "net/CEipMessaging.h"
#include "net/CModbusClient.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class QSettings;

// The options the operator sets in the settings window, with their defaults. An option is a
// member here and a row of Fields(): the window, the settings file and the defaults all
// follow that table, so a new option needs nothing else.
struct DeviceSettings {
    // How long each Modbus TCP answer is awaited.
    int m_nModbusWaitMs = CModbusClient::kTimeoutMs;
    // How long after its send an EtherNet/IP answer is awaited.
    int m_nEipBoundMs = CEipMessaging::kAnswerBoundMs;
    // Whether bound devices that ask with DHCP get DHCP replies (1) or BOOTP ones (0).
    int m_nDhcp = 1;
    // The lease the DHCP replies give, in seconds; 0 (the default) gives it for good.
    int m_nLeaseSeconds = 0;
    // Whether BOOTP replies carry the request's transaction ID (1) or the fixed one (0).
    int m_nEchoTransactionId = 0;
    // How long Find Devices listens for answers after it asks.
    int m_nDiscoveryListenMs = CDeviceDiscovery::kDefaultDurationMs;
    // The relay agents whose requests are answered, as relaycheck::ParseList reads them;
    // empty answers any relay that passes the address and route checks.
    QString m_strTrustedRelays;
    // Whether the window starts serving as soon as it is up (1), as if Start Bootp were
    // pressed, for a technician who binds from a kept table; off (0) by default.
    int m_nStartServingAtLaunch = 0;

    // The range of any wait for a device, in milliseconds.
    static constexpr int kMinWaitMs = 10;
    static constexpr int kMaxWaitMs = 60000;
    // The range of the time discovery listens: long enough for an answer to come back, short
    // enough that a slip of the finger does not hold the window for long.
    static constexpr int kMinListenMs = 100;
    static constexpr int kMaxListenMs = 60000;

    struct Field {
        const char* key;   // its key in the settings file
        const char* label; // its label in the settings window
        const char* name;  // the object name of its control
        int DeviceSettings::*member;
        int minimum;
        int maximum;
        bool deviceWait; // a wait for devices, which --device-timeout sets
        // A number box, a check box for 0 and 1, or a line of addresses (text below, not
        // member, holds its value; minimum, maximum and deviceWait do not apply).
        enum class Kind { Number, Switch, AddressList };
        Kind kind = Kind::Number;
        const char* minimumText = ""; // what a number box shows for its minimum, if not it
        QString DeviceSettings::*text = nullptr;
    };
    static const std::vector<Field>& Fields();

    // A --device-timeout value: a whole number of milliseconds within the range of a wait.
    static std::optional<int> ParseWaitMs(const QString& text);
    // Every wait for devices set to ms (--device-timeout, for one run).
    void SetDeviceWaits(int ms);
    // How the server answers, as these settings say.
    ReplyOptions ToReplyOptions() const;
    // The most seconds a lease can be given for; 0 is the lease without end.
    static constexpr int kMaxLeaseSeconds = 2147483647;
    // A --lease-time value: "infinite" (0 here), or whole seconds from 1 to kMaxLeaseSeconds.
    static std::optional<int> ParseLeaseSeconds(const QString& text);

    // The kept values; a value that is missing, not a number or out of its range (or a list
    // of addresses that does not read) keeps its default.
    static DeviceSettings Load(QSettings& settings);
    // False when the settings could not be written.
    bool Save(QSettings& settings) const;

    bool operator==(const DeviceSettings&) const = default;
};

// Where the settings are kept: the user's configuration (organization and application
// "tarnwick"), or a file of the caller's choosing.
class DeviceSettingsFile {
public:
    static DeviceSettingsFile User();
    explicit DeviceSettingsFile(QString iniPath) : m_strPath(std::move(iniPath)) {}

    DeviceSettings Load() const;
    bool Save(const DeviceSettings& settings) const;
    // A window's size and place as QWidget::saveGeometry gave it, kept under the window's
    // own key; empty when none is kept.
    QByteArray WindowGeometry(const QString& window) const;
    bool SetWindowGeometry(const QString& window, const QByteArray& geometry) const;

    // The interface name (e.g. enp3s0) of the adapter the server was set to; empty for none.
    QString ServerInterface() const;
    bool SaveServerInterface(const QString& interfaceName) const;

private:
    DeviceSettingsFile() = default;
    QString m_strPath; // empty: the user's configuration
};
