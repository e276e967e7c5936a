#pragma once

#include "core/DeviceSettings.h"
#include "net/CEipClient.h"

#include "ui/DeviceWindowParts.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class CMessageSink;
class QCheckBox;

// "EtherNet/IP": an EtherNet/IP adapter's identity and firmware, its BOOTP and Run/Idle
// header switches and a reboot. Every change reaches the device at once, each in a request
// group of its own.
class CEipSetupDlg : public QDialog {
    Q_OBJECT
public:
    CEipSetupDlg(CMessageSink& messages, quint16 eipPort, QWidget* parent = nullptr);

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
    // Where the first read's progress is said, since the window shows only once it has read.
    void ShowProgressIn(std::function<void(const QString&)> show) {
        m_parts.progressElsewhere = std::move(show);
    }

    bool OnInitDialog();
    bool ReadDeviceInfo();
    void OnEnableBootp();
    void OnEnableRunIdleInput();
    void OnEnableRunIdleOutput();
    void OnRebootDevice();
    void OnCloseButton();
    // The device acknowledged a reboot: the window closed for it.
    bool RebootSent() const { return m_bRebootSent; }

    QString m_strAdapterName;
    QString m_strRevision;
    QString m_strReleaseDate;
    bool m_bBootp = false;
    // The device's configuration method as last read or written: 0 static, 1 BOOTP, other
    // values (DHCP) the window has no box for.
    std::uint8_t m_nConfigMethod = 0;
    bool m_bRunIdleInput = false;
    bool m_bRunIdleOutput = false;
    bool m_bRebootSent = false;

private:
    using Setter = bool (CEipClient::*)(const QString&, const QString&, bool);
    // Writes a check box's state in a group of its own; a failed write puts the box back.
    // Writes what the box shows and gives why the device did not take it (empty when it did).
    // A write not taken puts a clicked box back; Close's writes (afterClick false) leave the
    // box as it was read.
    QString WriteSwitch(QCheckBox* box, Setter write, bool afterClick = true);
    QString WriteBootp(bool afterClick);

    CMessageSink& m_messages;
    CEipClient m_client;
    devicewindow::Parts m_parts;
    QCheckBox* m_btnBootp;
    QCheckBox* m_btnRunIdleInput;
    QCheckBox* m_btnRunIdleOutput;
};
