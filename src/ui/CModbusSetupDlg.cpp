#include "CModbusSetupDlg.h"

#include "ui/CMessageSink.h"

#include "ui/DeviceWindowParts.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

CModbusSetupDlg::CModbusSetupDlg(CMessageSink& messages, quint16 modbusPort, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_client(modbusPort) {
    setWindowTitle(QStringLiteral("Modbus TCP/IP"));
    setObjectName(QStringLiteral("modbusSetupDialog"));
    devicewindow::Parts parts = devicewindow::Build(this);
    m_labelMac = parts.mac;
    m_labelIp = parts.ip;
    m_labelMask = parts.mask;
    m_labelGateway = parts.gateway;
    m_labelName = parts.adapterName;
    m_labelRevision = parts.revision;
    m_labelReleaseDate = parts.releaseDate;
    m_btnBootp = devicewindow::AddSwitch(parts, QStringLiteral("Enable Bootp"), "enableBootp");
    m_btnArp = devicewindow::AddSwitch(parts, QStringLiteral("Enable ARP"), "enableArp");
    devicewindow::Finish(this, parts);

    connect(parts.close, &QPushButton::clicked, this, &CModbusSetupDlg::OnCloseButton);
    connect(parts.reboot, &QPushButton::clicked, this, &CModbusSetupDlg::OnRebootDevice);
    connect(m_btnBootp, &QCheckBox::clicked, this, &CModbusSetupDlg::OnEnableBootp);
    connect(m_btnArp, &QCheckBox::clicked, this, &CModbusSetupDlg::OnEnableArp);
}

int CModbusSetupDlg::Run() {
    if (!OnInitDialog())
        return QDialog::Rejected;
    return exec();
}

bool CModbusSetupDlg::OnInitDialog() {
    m_labelMac->setText(m_strMac);
    m_labelIp->setText(m_strIp);
    m_labelMask->setText(m_strMask);
    m_labelGateway->setText(m_strGateway);
    if (m_client.ConnectDevice(m_strIp)) {
        if (!m_client.ReadDeviceInfo(m_info)) {
            m_client.DisconnectDevice();
            m_messages.Warning(this, messages::kCaption, messages::kCannotReadDevice);
            return false;
        }
        m_labelName->setText(m_info.m_strAdapterName);
        m_labelRevision->setText(m_info.m_strRevision);
        m_labelReleaseDate->setText(m_info.m_strReleaseDate);
        // A register value other than 0 or 1 is shown as on: the device treats any
        // non-zero value as set.
        m_btnBootp->setChecked(m_info.m_nBootp != 0);
        m_btnArp->setChecked(m_info.m_nArp != 0);
    }
    m_client.DisconnectDevice();
    return true;
}

void CModbusSetupDlg::WriteSwitch(QCheckBox* box, bool (CModbusClient::*write)(bool)) {
    const bool on = box->isChecked();
    if (!m_client.ConnectDevice(m_strIp))
        return; // unreachable: the box keeps the state the click gave it
    if (!(m_client.*write)(on))
        box->setChecked(!on);
    m_client.DisconnectDevice();
}

void CModbusSetupDlg::OnEnableBootp() { WriteSwitch(m_btnBootp, &CModbusClient::SetBootpEnable); }

void CModbusSetupDlg::OnEnableArp() { WriteSwitch(m_btnArp, &CModbusClient::SetArpEnable); }

void CModbusSetupDlg::OnRebootDevice() {
    if (!m_client.ConnectDevice(m_strIp))
        return;
    const bool acknowledged = m_client.RebootDevice();
    m_client.DisconnectDevice();
    if (acknowledged)
        reject();
}

void CModbusSetupDlg::OnCloseButton() {
    OnEnableBootp();
    OnEnableArp();
    accept();
}
