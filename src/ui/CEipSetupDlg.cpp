#include "CEipSetupDlg.h"

#include "core/DeviceReason.h"
#include "ui/CMessageSink.h"
#include "ui/DeviceWindowParts.h"
#include "wire/EipConstants.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <iterator>

CEipSetupDlg::CEipSetupDlg(CMessageSink& messages, quint16 eipPort, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_client(eipPort) {
    setWindowTitle(QStringLiteral("EtherNet/IP"));
    setObjectName(QStringLiteral("eipSetupDialog"));
    m_parts = devicewindow::Build(this);
    m_btnBootp = devicewindow::AddSwitch(m_parts, QStringLiteral("Enable Bootp"), "enableBootp");
    m_btnRunIdleInput = devicewindow::AddSwitch(
        m_parts, QStringLiteral("Enable Run/Idle Header, Input"), "enableRunIdleInput");
    m_btnRunIdleOutput = devicewindow::AddSwitch(
        m_parts, QStringLiteral("Enable Run/Idle Header, output"), "enableRunIdleOutput");
    devicewindow::Finish(this, m_parts);

    connect(m_parts.close, &QPushButton::clicked, this, &CEipSetupDlg::OnCloseButton);
    connect(m_parts.reboot, &QPushButton::clicked, this, &CEipSetupDlg::OnRebootDevice);
    connect(m_btnBootp, &QCheckBox::clicked, this, &CEipSetupDlg::OnEnableBootp);
    connect(m_btnRunIdleInput, &QCheckBox::clicked, this, &CEipSetupDlg::OnEnableRunIdleInput);
    connect(m_btnRunIdleOutput, &QCheckBox::clicked, this, &CEipSetupDlg::OnEnableRunIdleOutput);
}

int CEipSetupDlg::Run() {
    if (!OnInitDialog())
        return QDialog::Rejected;
    return exec();
}

void CEipSetupDlg::SetDeviceSettings(const DeviceSettings& settings) {
    m_client.SetAnswerBoundMs(settings.m_nEipBoundMs);
}

bool CEipSetupDlg::ReadDeviceInfo() {
    const QString& d = m_strIp;
    const QString& h = m_strHostIp;
    CEipClient& c = m_client;
    const std::function<bool()> steps[] = {
        [&] { return c.ReadDeviceIdent(d, h) && c.IsMakerDevice(); },
        [&] { return c.ReadFirmwareRevision(d, h, m_strRevision); },
        [&] { return c.ReadReleaseDate(d, h, m_strReleaseDate); },
        [&] { return c.ReadAdapterName(d, h, m_strAdapterName); },
        [&] { return c.ReadConfigurationMethod(d, h, m_nConfigMethod); },
        [&] { return c.ReadRunIdleInput(d, h, m_bRunIdleInput); },
        [&] { return c.ReadRunIdleOutput(d, h, m_bRunIdleOutput); },
    };
    const int count = int(std::size(steps));
    devicewindow::BusyCursor busy;
    for (int i = 0; i < count; ++i) {
        devicewindow::ShowProgress(
            m_parts, QStringLiteral("Reading %1 of %2 from %3").arg(i + 1).arg(count).arg(d));
        if (!steps[i]())
            return false;
    }
    devicewindow::ShowProgress(m_parts, QString());
    return true;
}

bool CEipSetupDlg::OnInitDialog() {
    devicewindow::ShowAddress(m_parts, m_strMac, m_strIp, m_strMask, m_strGateway);
    m_client.EipBegin();
    const bool read = ReadDeviceInfo();
    m_client.EipEnd();
    if (!read) {
        devicewindow::ShowProgress(m_parts, QString());
        // Every read answers or records why not; an identity that is not the maker's is the
        // one refusal of this window's own.
        const DeviceFailure& why = m_client.LastFailure();
        const QString reason =
            why.Failed() ? devicereason::Line(m_strIp, why) : devicereason::NotSupported(m_strIp);
        m_messages.Warning(devicewindow::MessageOwner(this), messages::kCaption,
                           devicereason::WithReason(messages::kCannotReadDevice, reason));
        return false;
    }
    devicewindow::ShowIdentity(m_parts, m_strAdapterName, m_strRevision, m_strReleaseDate);
    m_bBootp = m_nConfigMethod == eip::kConfigMethodBootp;
    m_btnBootp->setChecked(m_bBootp);
    m_btnRunIdleInput->setChecked(m_bRunIdleInput);
    m_btnRunIdleOutput->setChecked(m_bRunIdleOutput);
    return true;
}

QString CEipSetupDlg::WriteSwitch(QCheckBox* box, Setter write, bool afterClick) {
    const bool on = box->isChecked();
    devicewindow::BusyCursor busy;
    devicewindow::ShowProgress(m_parts, QStringLiteral("Writing to %1").arg(m_strIp));
    m_client.EipBegin();
    const bool written = (m_client.*write)(m_strIp, m_strHostIp, on);
    if (!written && afterClick)
        box->setChecked(!on);
    m_client.EipEnd();
    const QString why = written ? QString() : devicereason::ChangeResult(m_client.LastFailure());
    devicewindow::ShowResult(m_parts, why);
    return why;
}

QString CEipSetupDlg::WriteBootp(bool afterClick) {
    const QString why = WriteSwitch(m_btnBootp, &CEipClient::SetBootpEnable, afterClick);
    if (why.isEmpty())
        m_nConfigMethod = std::uint8_t(m_btnBootp->isChecked() ? eip::kConfigMethodBootp
                                                               : eip::kConfigMethodStatic);
    return why;
}

void CEipSetupDlg::OnEnableBootp() {
    WriteBootp(true);
}

void CEipSetupDlg::OnEnableRunIdleInput() {
    WriteSwitch(m_btnRunIdleInput, &CEipClient::SetRunIdleInput);
}

void CEipSetupDlg::OnEnableRunIdleOutput() {
    WriteSwitch(m_btnRunIdleOutput, &CEipClient::SetRunIdleOutput);
}

void CEipSetupDlg::OnRebootDevice() {
    bool rebooted = false;
    {
        devicewindow::BusyCursor busy;
        devicewindow::ShowProgress(m_parts,
                                   QStringLiteral("Sending the reboot to %1").arg(m_strIp));
        m_client.EipBegin();
        rebooted = m_client.RebootDevice(m_strIp, m_strHostIp);
        m_client.EipEnd();
    }
    if (!rebooted) {
        devicewindow::ShowResult(m_parts, devicereason::ChangeResult(m_client.LastFailure()));
        return;
    }
    m_bRebootSent = true;
    reject();
}

void CEipSetupDlg::OnCloseButton() {
    // A clear box on a device that gets its address some other way (DHCP) means "not BOOTP",
    // not "static": Close leaves such a device as it is until the box has been used.
    const bool boxSaysIt = m_btnBootp->isChecked() || m_nConfigMethod == eip::kConfigMethodStatic ||
                           m_nConfigMethod == eip::kConfigMethodBootp;
    const QString why[] = {
        boxSaysIt ? WriteBootp(false) : QString(),
        WriteSwitch(m_btnRunIdleInput, &CEipClient::SetRunIdleInput, false),
        WriteSwitch(m_btnRunIdleOutput, &CEipClient::SetRunIdleOutput, false),
    };
    // A write the device did not take keeps the window open and says why: closing would tell
    // the operator the device holds what the boxes show. Escape leaves without writing.
    if (!devicewindow::ShowFirstFailure(m_parts, why))
        accept();
}
