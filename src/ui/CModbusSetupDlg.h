#pragma once

#include "core/DeviceSettings.h"
#include "core/WriteCheck.h"
#include "net/CModbusClient.h"
#include "net/ModbusDeviceSettings.h"
#include "wire/DeviceIdentity.h"

#include "ui/DeviceWindowParts.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class CMessageSink;
class CWaitCancel;
class QCheckBox;

// "Modbus TCP/IP": a Modbus device's identity and firmware, its BOOTP and ARP switches and
// a reboot. Every action opens a short connection of its own and half-closes it again.
class CModbusSetupDlg : public QDialog {
    Q_OBJECT
public:
    CModbusSetupDlg(CMessageSink& messages, quint16 modbusPort, QWidget* parent = nullptr);

    // The device's row of the setup list. Every connection reads m_strIp as a dotted IPv4
    // address.
    QString m_strMac;
    QString m_strIp;
    QString m_strMask;
    QString m_strGateway;

    // Reads the device and runs the window. A device that connects but cannot be read gets
    // the message, and the window is never shown.
    int Run();
    // How long the window's requests wait for the device's answers.
    void SetDeviceSettings(const DeviceSettings& settings);
    // The host's neighbour table (/proc/net/arp's form), where the window looks for the MAC
    // at the device's address.
    void SetNeighbourTable(const QString& path) { m_strNeighbourTable = path; }
    // Where the device's serial number is asked for: its Identity object over EtherNet/IP,
    // which the register map does not hold; a device that has none gives no serial number.
    void SetEipPort(quint16 port) { m_nEipPort = port; }
    // Whom the window means: the row's MAC, or the one the host knows at the address when the
    // window opened; and the serial number the device gave then.
    const std::optional<MacAddress>& targetMac() const { return m_target.mac; }
    const std::optional<std::uint32_t>& targetSerial() const { return m_target.serial; }
    // Where the first read's progress is said, since the window shows only once it has read.
    void ShowProgressIn(std::function<void(const QString&)> show) {
        m_parts.progressElsewhere = std::move(show);
    }

    bool OnInitDialog();
    void OnEnableBootp();
    void OnEnableArp();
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
    // Connects to the device at m_strIp; false, with LastFailure() saying why, when its text
    // is no address or the connection was not proved.
    bool ConnectDevice();
    DeviceFailure LastFailure() const;
    // After the opening reads: the MAC and serial number the writes are checked against.
    void ReadTarget(const Ipv4Address& device);
    // The device's serial number, read now over EtherNet/IP.
    std::optional<std::uint32_t> ReadSerial(const Ipv4Address& device);
    // Right before a write, once its connection is made: whether the device at the address is
    // the one the window means, asking the operator once where only its serial number says
    // so. Empty when the write may go on, else why not.
    QString CheckTarget();
    // Once connected for a write: CheckTarget, unless this click or Close already passed it.
    // A device that cannot be reached says why as it always has, since nothing could reach it.
    // On a refusal the connection is closed. Empty when the write may go on.
    QString CheckConnected();
    // Writes what the box shows and gives why the device did not take it (empty when it did).
    // A write refused puts a clicked box back; Close's writes (afterClick false) leave the box
    // as it was read.
    QString WriteSwitch(QCheckBox* box, bool (CModbusClient::*write)(bool), bool afterClick = true);

    CMessageSink& m_messages;
    CModbusClient m_client;
    bool m_bNoAddress = false; // the last connect did not start: m_strIp is no address
    // What the device said of itself and its switches, as read when the window opened.
    DeviceIdentity m_identity;
    ModbusDeviceSettings m_settings;
    devicewindow::Parts m_parts;
    QCheckBox* m_btnBootp;
    QCheckBox* m_btnArp;
    bool m_bRebootSent = false;
    CWaitCancel* m_cancel = nullptr;
    bool m_bReadCancelled = false;
    QString m_strNeighbourTable;
    quint16 m_nEipPort;
    int m_nEipBoundMs = 0; // 0: the EtherNet/IP client's own bound
    WriteCheck::Target m_target;
    bool m_bSerialAgreed = false; // the operator agreed to the serial number once
    bool m_bChecked = false;      // the current click or Close passed CheckTarget
    bool m_bRefused = false;      // the current Close was refused by CheckTarget
};
