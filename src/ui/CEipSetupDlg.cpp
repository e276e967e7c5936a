#include "CEipSetupDlg.h"

#include "ui/CMessageSink.h"
#include "ui/DeviceWindowParts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CEipSetupDlg::CEipSetupDlg(CMessageSink& messages, quint16 eipPort, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_client(eipPort) {
    setWindowTitle(QStringLiteral("EtherNet/IP"));
    setObjectName(QStringLiteral("eipSetupDialog"));
    devicewindow::Parts parts = devicewindow::Build(this);
    m_labelMac = parts.mac;
    m_labelIp = parts.ip;
    m_labelMask = parts.mask;
    m_labelGateway = parts.gateway;
    m_labelName = parts.adapterName;
    m_labelRevision = parts.revision;
    m_labelReleaseDate = parts.releaseDate;
    m_btnBootp = devicewindow::AddSwitch(parts, QStringLiteral("Enable Bootp"), "enableBootp");
    m_btnRunIdleInput = devicewindow::AddSwitch(parts, QStringLiteral("Enable Run/Idle Header, Input"),
                                                "enableRunIdleInput");
    m_btnRunIdleOutput = devicewindow::AddSwitch(
        parts, QStringLiteral("Enable Run/Idle Header, output"), "enableRunIdleOutput");
    devicewindow::Finish(this, parts);

    connect(parts.close, &QPushButton::clicked, this, &CEipSetupDlg::OnCloseButton);
    connect(parts.reboot, &QPushButton::clicked, this, &CEipSetupDlg::OnRebootDevice);
    connect(m_btnBootp, &QCheckBox::clicked, this, &CEipSetupDlg::OnEnableBootp);
    connect(m_btnRunIdleInput, &QCheckBox::clicked, this, &CEipSetupDlg::OnEnableRunIdleInput);
    connect(m_btnRunIdleOutput, &QCheckBox::clicked, this, &CEipSetupDlg::OnEnableRunIdleOutput);
}

int CEipSetupDlg::Run() {
    if (!OnInitDialog())
        return QDialog::Rejected;
    return exec();
}

bool CEipSetupDlg::ReadDeviceInfo() {
    const QString& d = m_strIp;
    const QString& h = m_strHostIp;
    m_client.m_wRequestLength = 0;
    return m_client.ReadDeviceIdent(d, h) && m_client.IsMakerDevice() &&
           m_client.ReadFirmwareRevision(d, h, m_strRevision) &&
           m_client.ReadReleaseDate(d, h, m_strReleaseDate) &&
           m_client.ReadAdapterName(d, h, m_strAdapterName) &&
           m_client.ReadBootpEnable(d, h, m_bBootp) &&
           m_client.ReadRunIdleInput(d, h, m_bRunIdleInput) &&
           m_client.ReadRunIdleOutput(d, h, m_bRunIdleOutput);
}

bool CEipSetupDlg::OnInitDialog() {
    m_labelMac->setText(m_strMac);
    m_labelIp->setText(m_strIp);
    m_labelMask->setText(m_strMask);
    m_labelGateway->setText(m_strGateway);
    m_client.EipBegin();
    const bool read = ReadDeviceInfo();
    m_client.EipEnd();
    if (!read) {
        m_messages.Warning(this, messages::kCaption, messages::kCannotReadDevice);
        return false;
    }
    m_labelName->setText(m_strAdapterName);
    m_labelRevision->setText(m_strRevision);
    m_labelReleaseDate->setText(m_strReleaseDate);
    m_btnBootp->setChecked(m_bBootp);
    m_btnRunIdleInput->setChecked(m_bRunIdleInput);
    m_btnRunIdleOutput->setChecked(m_bRunIdleOutput);
    return true;
}

void CEipSetupDlg::WriteSwitch(QCheckBox* box, Setter write) {
    const bool on = box->isChecked();
    m_client.EipBegin();
    if (!(m_client.*write)(m_strIp, m_strHostIp, on))
        box->setChecked(!on);
    m_client.EipEnd();
}

void CEipSetupDlg::OnEnableBootp() { WriteSwitch(m_btnBootp, &CEipClient::SetBootpEnable); }

void CEipSetupDlg::OnEnableRunIdleInput() {
    WriteSwitch(m_btnRunIdleInput, &CEipClient::SetRunIdleInput);
}

void CEipSetupDlg::OnEnableRunIdleOutput() {
    WriteSwitch(m_btnRunIdleOutput, &CEipClient::SetRunIdleOutput);
}

void CEipSetupDlg::OnRebootDevice() {
    m_client.EipBegin();
    const bool rebooted = m_client.RebootDevice(m_strIp, m_strHostIp);
    m_client.EipEnd();
    if (rebooted)
        reject();
}

void CEipSetupDlg::OnCloseButton() {
    OnEnableBootp();
    OnEnableRunIdleInput();
    OnEnableRunIdleOutput();
    accept();
}
