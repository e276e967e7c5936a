/*
 * Reads an EtherNet/IP device into a window and writes its three switches back, one at a click or
 * all of them at Close. Run() reads first and shows the window only if that worked; the same read
 * notes in m_target which device this is. Before a click's write, a reboot or the writes of Close,
 * CheckTarget compares the device now at the address with m_target, so a change does not land in
 * another one. Requests run between EipBegin and EipEnd, and the write helpers return an empty
 * text for success and the reason otherwise.
 */
#include "CEipSetupDlg.h"

#include "core/DeviceReason.h"
#include "net/CDeviceDiscovery.h"
#include "ui/CDeviceWait.h"
#include "ui/CMessageSink.h"
#include "ui/DeviceWindowParts.h"
#include "wire/EipConstants.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CEipSetupDlg::CEipSetupDlg(CMessageSink& messages, quint16 eipPort, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_client(eipPort),
      m_strNeighbourTable(HostNeighbourTable()) {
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
    // clicked comes from the operator and not from setChecked(). The code can therefore fill the
    // boxes after a read, or put one back after a failed write, without starting another write.
    connect(m_btnBootp, &QCheckBox::clicked, this, &CEipSetupDlg::OnEnableBootp);
    connect(m_btnRunIdleInput, &QCheckBox::clicked, this, &CEipSetupDlg::OnEnableRunIdleInput);
    connect(m_btnRunIdleOutput, &QCheckBox::clicked, this, &CEipSetupDlg::OnEnableRunIdleOutput);
}

// A failed or cancelled first read returns Rejected without the window having been shown.
int CEipSetupDlg::Run() {
    if (!OnInitDialog())
        return QDialog::Rejected;
    return exec();
}

void CEipSetupDlg::SetDeviceSettings(const DeviceSettings& settings) {
    m_client.SetAnswerBoundMs(settings.m_nEipBoundMs);
}

// The client and the Cancel boxes opened here must share one cancel, or the button would not end
// the client's request.
void CEipSetupDlg::SetCancel(CWaitCancel* cancel) {
    m_cancel = cancel;
    m_client.SetCancel(cancel);
}

// Runs the requests as one group and says in why how it failed. A bad address returns before
// EipBegin, so there is nothing to end. The result can be false with no failure in why: the
// requests were answered, but the callback turned the answer down.
bool CEipSetupDlg::InGroup(const Requests& requests, DeviceFailure& why) {
    const auto device = Ipv4Address::Parse(m_strIp);
    if (!device) {
        why = DeviceFailure::NotAnAddress();
        return false;
    }
    m_client.EipBegin();
    const bool done = requests(*device, Ipv4Address::FromLenientText(m_strHostIp));
    m_client.EipEnd();
    why = done ? DeviceFailure() : m_client.LastFailure();
    return done;
}

bool CEipSetupDlg::OnInitDialog() {
    devicewindow::ShowAddress(m_parts, m_strMac, m_strIp, m_strMask, m_strGateway);
    DeviceFailure why;
    bool read = false;
    {
        devicewindow::BusyCursor busy;
        const auto progress = [this](int step, int count) {
            devicewindow::ShowProgress(
                m_parts,
                QStringLiteral("Reading %1 of %2 from %3").arg(step).arg(count).arg(m_strIp));
        };
        const auto reads = [&](const Ipv4Address& device, const Ipv4Address& host) {
            if (!m_client.ReadDeviceInfo(device, host, m_identity, m_settings, progress))
                return false;
            // The result is true whatever ReadTarget managed to learn, and InGroup then clears
            // why, so a missing serial number does not look like a failed read.
            ReadTarget(device, host);
            return true;
        };
        const CDeviceWait wait(m_cancel, devicewindow::MessageOwner(this),
                               QStringLiteral("Reading from %1").arg(m_strIp));
        read = InGroup(reads, why);
    }
    devicewindow::ShowProgress(m_parts, QString());
    // No box for a cancel: the caller learns of it through ReadCancelled() and leaves a note.
    m_bReadCancelled = why.kind == DeviceFailure::Kind::Cancelled;
    if (m_bReadCancelled)
        return false;
    if (!read) {
        // Every read answers or records why not; an identity that is not the maker's is the
        // one refusal of this window's own.
        const QString reason =
            why.Failed() ? devicereason::Line(m_strIp, why) : devicereason::NotSupported(m_strIp);
        const QString cause = why.Failed()
                                  ? devicereason::Cause(why, devicereason::Protocol::EtherNetIp)
                                  : devicereason::NotMakerCause();
        m_messages.Warning(devicewindow::MessageOwner(this), messages::kCaption,
                           devicereason::WithReason(messages::kCannotReadDevice, reason, cause));
        return false;
    }
    devicewindow::ShowIdentity(m_parts, m_identity);
    devicewindow::ShowWho(this, m_parts, QStringLiteral("EtherNet/IP"), m_target.mac,
                          m_target.serial, m_identity.productName);
    m_btnBootp->setChecked(m_settings.Bootp());
    m_btnRunIdleInput->setChecked(m_settings.runIdleInput);
    m_btnRunIdleOutput->setChecked(m_settings.runIdleOutput);
    return true;
}

// The MAC comes from the first source that has one: the table row, then the host's neighbour
// table, then the device's Ethernet Link object. With 02-54-57-00-00-07 from the row, the other
// two are not looked at. The serial number is asked for in each case, and a part that cannot be
// learned stays unset.
void CEipSetupDlg::ReadTarget(const Ipv4Address& device, const Ipv4Address& host) {
    // Neither read is needed to show the window: a device that gives no serial number or no
    // Ethernet Link object is still shown, and its writes are checked by what is known.
    std::uint32_t serial = 0;
    if (m_client.ReadSerialNumber(device, host, serial))
        m_target.serial = serial;
    if (const auto row = MacAddress::Parse(m_strMac)) {
        m_target.mac = *row;
        return;
    }
    if (const auto neighbour = NeighbourMac(m_strNeighbourTable, device)) {
        m_target.mac = *neighbour;
        return;
    }
    MacAddress link;
    if (m_client.ReadPhysicalAddress(device, host, link))
        m_target.mac = link;
}

// Returns an empty text when the write may go ahead, otherwise the reason to show. The two reads
// are handed over as functions, so WriteCheck decides whether to make them; they must run inside
// the group opened here.
QString CEipSetupDlg::CheckTarget() {
    const auto device = Ipv4Address::Parse(m_strIp);
    if (!device)
        return devicereason::ChangeResult(DeviceFailure::NotAnAddress());
    const Ipv4Address host = Ipv4Address::FromLenientText(m_strHostIp);
    const CDeviceWait wait(m_cancel, devicewindow::MessageOwner(this),
                           QStringLiteral("Checking the device at %1").arg(m_strIp));
    m_client.EipBegin();
    const auto readLink = [&]() -> std::optional<MacAddress> {
        MacAddress mac;
        return m_client.ReadPhysicalAddress(*device, host, mac) ? std::optional(mac) : std::nullopt;
    };
    const auto readSerial = [&]() -> std::optional<std::uint32_t> {
        std::uint32_t serial = 0;
        return m_client.ReadSerialNumber(*device, host, serial) ? std::optional(serial)
                                                                : std::nullopt;
    };
    const WriteCheck::Outcome checked =
        WriteCheck::Check(m_strNeighbourTable, *device, m_target, readLink, readSerial);
    m_client.EipEnd();
    // Looked at before the verdict, because a check cut short by the operator says nothing about
    // which device is there.
    if (wait.Cancelled())
        return devicewindow::kCancelledText;
    // When only the serial number vouches for the device, the operator is asked. A Yes holds for
    // the rest of this window's life, so later writes do not ask again; a No is not kept, and the
    // next attempt asks once more.
    if (checked.verdict != WriteCheck::Verdict::SerialOnly || m_bSerialAgreed)
        return checked.reason;
    m_bSerialAgreed = m_messages.Question(devicewindow::MessageOwner(this), messages::kCaption,
                                          WriteCheck::SerialQuestion(*device, *m_target.serial));
    return m_bSerialAgreed ? QString() : QStringLiteral("Nothing was written.");
}

// The box already shows the wanted state when this runs, so on is the value to write and !on the
// one to go back to. A click that ticks the box gives on = true; if the check or the write fails,
// the box is cleared again and matches the device. write is a pointer to a client method, which
// lets the three switches share this path.
QString CEipSetupDlg::WriteSwitch(QCheckBox* box, Setter write, bool afterClick) {
    const bool on = box->isChecked();
    if (afterClick) {
        // Close checks once for all its writes.
        if (const QString refused = CheckTarget(); !refused.isEmpty()) {
            box->setChecked(!on);
            devicewindow::ShowResult(m_parts, refused);
            return refused;
        }
    }
    devicewindow::BusyCursor busy;
    devicewindow::ShowProgress(m_parts, QStringLiteral("Writing to %1").arg(m_strIp));
    DeviceFailure failure;
    const auto request = [&](const Ipv4Address& device, const Ipv4Address& host) {
        return (m_client.*write)(device, host, on);
    };
    const bool written = InGroup(request, failure);
    // At Close the box keeps the operator's choice after a failure, so pressing Close again tries
    // the same value.
    if (!written && afterClick)
        box->setChecked(!on);
    const QString why = written ? QString() : devicereason::ChangeResult(failure);
    // A click's write says what it did; Close's writes end with the window.
    devicewindow::ShowResult(
        m_parts, written && afterClick ? devicewindow::Written(m_parts, SwitchName(box), on) : why);
    return why;
}

// Any box that is not one of the first two is named as the output switch, so a new switch needs a
// case of its own here.
QString CEipSetupDlg::SwitchName(const QCheckBox* box) const {
    if (box == m_btnBootp)
        return QStringLiteral("BOOTP");
    return box == m_btnRunIdleInput ? QStringLiteral("Run/Idle header, input")
                                    : QStringLiteral("Run/Idle header, output");
}

// Only a write that succeeded updates configMethod, which OnCloseButton uses to decide whether the
// box speaks for the device. On a DHCP device, ticking and then clearing the box leaves the method
// static, and Close then writes BOOTP as well.
QString CEipSetupDlg::WriteBootp(bool afterClick) {
    const QString why = WriteSwitch(m_btnBootp, &CEipClient::SetBootpEnable, afterClick);
    if (why.isEmpty())
        m_settings.configMethod = std::uint8_t(m_btnBootp->isChecked() ? eip::kConfigMethodBootp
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
    if (!devicewindow::AskReboot(this, m_parts, m_messages))
        return;
    if (const QString refused = CheckTarget(); !refused.isEmpty()) {
        devicewindow::ShowResult(m_parts, refused);
        return;
    }
    DeviceFailure why;
    bool rebooted = false;
    {
        devicewindow::BusyCursor busy;
        devicewindow::ShowProgress(m_parts,
                                   QStringLiteral("Sending the reboot to %1").arg(m_strIp));
        const auto reboot = [this](const Ipv4Address& device, const Ipv4Address& host) {
            return m_client.RebootDevice(device, host);
        };
        rebooted = InGroup(reboot, why);
    }
    if (!rebooted) {
        devicewindow::ShowResult(m_parts, devicereason::ChangeResult(why));
        return;
    }
    // Set before the window closes because the caller reads RebootSent() once Run() returns.
    // Leaving through reject() skips the writes of Close, which would reach a device that is
    // restarting.
    m_bRebootSent = true;
    reject();
}

void CEipSetupDlg::OnCloseButton() {
    // A clear box on a device that gets its address some other way (DHCP) means "not BOOTP",
    // not "static": Close leaves such a device as it is until the box has been used.
    const bool boxSaysIt = m_btnBootp->isChecked() ||
                           m_settings.configMethod == eip::kConfigMethodStatic ||
                           m_settings.configMethod == eip::kConfigMethodBootp;
    // One check covers the three writes below, which is why they pass false for afterClick. A
    // refusal keeps the window open with nothing written.
    if (const QString refused = CheckTarget(); !refused.isEmpty()) {
        devicewindow::ShowResult(m_parts, refused);
        return;
    }
    // A braced list is evaluated from left to right, so the writes go out in this order, and a
    // failed one does not stop those after it. A skipped BOOTP write gives an empty text and
    // counts as success: a DHCP device with a clear box gets the two Run/Idle writes only.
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
