#pragma once

#include "common/Ipv4Address.h"
#include "core/DeviceSettings.h"
#include "core/WriteCheck.h"
#include "net/CEipClient.h"
#include "net/EipDeviceSettings.h"
#include "wire/DeviceIdentity.h"

#include "ui/DeviceWindowParts.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class CMessageSink;
class CWaitCancel;
class QCheckBox;

// "EtherNet/IP": an EtherNet/IP adapter's identity and firmware, its BOOTP and Run/Idle
// header switches and a reboot. Every change reaches the device at once, each in a request
// group of its own.
class CEipSetupDlg : public QDialog {
    Q_OBJECT
public:
    CEipSetupDlg(CMessageSink& messages, quint16 eipPort, QWidget* parent = nullptr);

    // The device's row of the setup list, and the host adapter's address, as texts. The
    // requests read m_strIp as a dotted IPv4 address and m_strHostIp as the host parameters
    // are read (a blank text is 0.0.0.0).
    QString m_strIp;
    QString m_strHostIp;
    QString m_strMask;
    QString m_strGateway;
    QString m_strMac;

    // Reads the device and runs the window; a device that cannot be read gets the message
    // and the window is never shown.
    int Run();
    // How long the window's requests wait for the device's answers.
    void SetDeviceSettings(const DeviceSettings& settings);
    // The host's neighbour table (/proc/net/arp's form), where each write first looks for
    // the MAC at the device's address.
    void SetNeighbourTable(const QString& path) { m_strNeighbourTable = path; }
    // Whom the window means: the row's MAC, or the MAC the device gave when the window opened
    // for an address; and the serial number it gave then.
    const std::optional<MacAddress>& targetMac() const { return m_target.mac; }
    const std::optional<std::uint32_t>& targetSerial() const { return m_target.serial; }
    // Where the first read's progress is said, since the window shows only once it has read.
    void ShowProgressIn(std::function<void(const QString&)> show) {
        m_parts.progressElsewhere = std::move(show);
    }

    bool OnInitDialog();
    void OnEnableBootp();
    void OnEnableRunIdleInput();
    void OnEnableRunIdleOutput();
    void OnRebootDevice();
    void OnCloseButton();
    // Whose Cancel ends the window's reads at once (none unless set); it must outlive the
    // window.
    void SetCancel(CWaitCancel* cancel);
    // The operator cancelled the opening read: the window did not show, and says nothing.
    bool ReadCancelled() const { return m_bReadCancelled; }
    // The device acknowledged a reboot: the window closed for it.
    bool RebootSent() const { return m_bRebootSent; }

private:
    using Requests = std::function<bool(const Ipv4Address& device, const Ipv4Address& host)>;
    using Setter = bool (CEipClient::*)(const Ipv4Address&, const Ipv4Address&, bool);
    // Runs requests in a group of their own; false, with why, when the device's address text
    // is no address or a request failed.
    bool InGroup(const Requests& requests, DeviceFailure& why);
    // Writes what the box shows and gives why the device did not take it (empty when it did).
    // A write not taken puts a clicked box back; Close's writes (afterClick false) leave the
    // box as it was read.
    QString WriteSwitch(QCheckBox* box, Setter write, bool afterClick = true);
    QString WriteBootp(bool afterClick);
    // What a switch sets, as the result line names it.
    QString SwitchName(const QCheckBox* box) const;
    // Right before a write: whether the device at the address is the one the window means,
    // asking the operator once where only its serial number says so. Empty when the write
    // may go on, else why not.
    QString CheckTarget();
    // After the opening reads: the MAC and serial number the writes are checked against.
    void ReadTarget(const Ipv4Address& device, const Ipv4Address& host);

    CMessageSink& m_messages;
    CEipClient m_client;
    QString m_strNeighbourTable;
    devicewindow::Parts m_parts;
    QCheckBox* m_btnBootp;
    QCheckBox* m_btnRunIdleInput;
    QCheckBox* m_btnRunIdleOutput;
    // What the device said of itself when the window opened.
    DeviceIdentity m_identity;
    // Its switches as read when the window opened; the configuration method follows the
    // writes, since a clear box means "not BOOTP" only while the device is static or BOOTP.
    EipDeviceSettings m_settings;
    bool m_bRebootSent = false;
    CWaitCancel* m_cancel = nullptr;
    bool m_bReadCancelled = false;
    WriteCheck::Target m_target;
    bool m_bSerialAgreed = false; // the operator agreed to the serial number once
};
