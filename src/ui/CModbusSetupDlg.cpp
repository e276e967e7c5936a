/*
 * Shows a Modbus device's identity and its BOOTP and ARP switches, and sends changes back to it.
 * Run reads the device before the window appears and records in m_target whom the window means.
 * Each later write connects, passes CheckConnected, writes and disconnects, so nothing stays open
 * between clicks. The address strings, and any cancel object, port or timeout, must be set before
 * Run, because the opening read already uses them.
 */
#include "CModbusSetupDlg.h"

#include "core/DeviceReason.h"
#include "net/CDeviceDiscovery.h"
#include "net/CEipClient.h"
#include "ui/CDeviceWait.h"
#include "ui/CMessageSink.h"

#include "ui/DeviceWindowParts.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

CModbusSetupDlg::CModbusSetupDlg(CMessageSink& messages, quint16 modbusPort, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_client(modbusPort),
      m_strNeighbourTable(HostNeighbourTable()), m_nEipPort(eip::kTcpPort) {
    setWindowTitle(QStringLiteral("Modbus TCP/IP"));
    setObjectName(QStringLiteral("modbusSetupDialog"));
    m_parts = devicewindow::Build(this);
    m_btnBootp = devicewindow::AddSwitch(m_parts, QStringLiteral("Enable Bootp"), "enableBootp");
    m_btnArp = devicewindow::AddSwitch(m_parts, QStringLiteral("Enable ARP"), "enableArp");
    devicewindow::Finish(this, m_parts);

    connect(m_parts.close, &QPushButton::clicked, this, &CModbusSetupDlg::OnCloseButton);
    connect(m_parts.reboot, &QPushButton::clicked, this, &CModbusSetupDlg::OnRebootDevice);
    // These two listen to clicked, which setChecked does not emit, so showing the values read or
    // putting a box back never starts another write.
    connect(m_btnBootp, &QCheckBox::clicked, this, &CModbusSetupDlg::OnEnableBootp);
    connect(m_btnArp, &QCheckBox::clicked, this, &CModbusSetupDlg::OnEnableArp);
}

// Gives Rejected without showing the window when the opening read was cancelled or failed after
// connecting; ReadCancelled() tells the two apart.
int CModbusSetupDlg::Run() {
    if (!OnInitDialog())
        return QDialog::Rejected;
    return exec();
}

// The Modbus wait goes straight to the long-lived client, while the EtherNet/IP bound is stored,
// since ReadSerial makes a new client for each read.
void CModbusSetupDlg::SetDeviceSettings(const DeviceSettings& settings) {
    m_client.SetAnswerWaitMs(unsigned(settings.m_nModbusWaitMs));
    m_nEipBoundMs = settings.m_nEipBoundMs;
}

void CModbusSetupDlg::SetCancel(CWaitCancel* cancel) {
    m_cancel = cancel;
    m_client.SetCancel(cancel);
}

bool CModbusSetupDlg::ConnectDevice() {
    const auto device = Ipv4Address::Parse(m_strIp);
    // Remembered because m_client never sees text that does not parse; LastFailure would otherwise
    // report whatever an earlier connection left there.
    m_bNoAddress = !device;
    return device && m_client.ConnectDevice(*device);
}

DeviceFailure CModbusSetupDlg::LastFailure() const {
    return m_bNoAddress ? DeviceFailure::NotAnAddress() : m_client.LastFailure();
}

// Returns false to keep the window from opening. A device that cannot be connected to at all still
// gives true: the window opens with the row's address and unread switches.
bool CModbusSetupDlg::OnInitDialog() {
    devicewindow::ShowAddress(m_parts, m_strMac, m_strIp, m_strMask, m_strGateway);
    // A window for a row means the row's device, whether or not it can be read now: its
    // writes are checked against that MAC once the device answers.
    if (const auto row = MacAddress::Parse(m_strMac))
        m_target.mac = *row;
    devicewindow::BusyCursor busy;
    devicewindow::ShowProgress(m_parts, QStringLiteral("Reading from %1").arg(m_strIp));
    const CDeviceWait wait(m_cancel, devicewindow::MessageOwner(this),
                           QStringLiteral("Reading from %1").arg(m_strIp));
    // Shared by both places where Cancel can end the read. It closes the connection, clears the
    // progress line and sets the flag that lets the caller stay silent.
    const auto cancelled = [&] {
        m_client.DisconnectDevice();
        devicewindow::ShowProgress(m_parts, QString());
        m_bReadCancelled = true;
        return false;
    };
    const bool connected = ConnectDevice();
    if (!connected && wait.Cancelled())
        return cancelled();
    if (connected) {
        if (!m_client.ReadDeviceInfo(m_identity, m_settings)) {
            if (wait.Cancelled())
                return cancelled();
            // Taken before the disconnect, so it describes the failed read.
            const DeviceFailure why = m_client.LastFailure();
            const QString reason = devicereason::Line(m_strIp, why);
            m_client.DisconnectDevice();
            devicewindow::ShowProgress(m_parts, QString());
            m_messages.Warning(devicewindow::MessageOwner(this), messages::kCaption,
                               devicereason::WithReason(
                                   messages::kCannotReadDevice, reason,
                                   devicereason::Cause(why, devicereason::Protocol::ModbusTcp)));
            return false;
        }
        devicewindow::ShowIdentity(m_parts, m_identity);
        // The Modbus connection ends before ReadTarget asks for the serial number over EtherNet/IP
        // on a connection of its own.
        m_client.DisconnectDevice();
        // Dereferencing the parse relies on connected being true, which ConnectDevice gives only
        // for text that parses.
        ReadTarget(*Ipv4Address::Parse(m_strIp));
        devicewindow::ShowWho(this, m_parts, QStringLiteral("Modbus TCP/IP"), m_target.mac,
                              m_target.serial, m_identity.productName);
        // A register value other than 0 or 1 is shown as on: the device treats any
        // non-zero value as set.
        m_btnBootp->setChecked(m_settings.bootp != 0);
        m_btnArp->setChecked(m_settings.arp != 0);
    }
    m_client.DisconnectDevice();
    devicewindow::ShowProgress(m_parts, QString());
    return true;
}

// The row's MAC wins; the host's neighbour table is consulted only when the row's text is no MAC.
// Either value may end up unset.
void CModbusSetupDlg::ReadTarget(const Ipv4Address& device) {
    m_target.serial = ReadSerial(device);
    if (const auto row = MacAddress::Parse(m_strMac))
        m_target.mac = *row;
    else
        m_target.mac = NeighbourMac(m_strNeighbourTable, device);
}

std::optional<std::uint32_t> CModbusSetupDlg::ReadSerial(const Ipv4Address& device) {
    CEipClient eip(m_nEipPort);
    eip.SetCancel(m_cancel);
    if (m_nEipBoundMs > 0)
        eip.SetAnswerBoundMs(m_nEipBoundMs);
    std::uint32_t serial = 0;
    eip.EipBegin();
    const bool read = eip.ReadSerialNumber(device, Ipv4Address(), serial);
    eip.EipEnd();
    // A failed read gives nullopt and not the initial 0, so a missing serial number can't be
    // mistaken for a number the device gave.
    return read ? std::optional(serial) : std::nullopt;
}

QString CModbusSetupDlg::CheckTarget() {
    const auto device = Ipv4Address::Parse(m_strIp);
    if (!device)
        return devicereason::ChangeResult(DeviceFailure::NotAnAddress());
    // A Modbus device gives no MAC of its own: the host's entry, or the serial number.
    const CDeviceWait wait(m_cancel, devicewindow::MessageOwner(this),
                           QStringLiteral("Checking the device at %1").arg(m_strIp));
    const WriteCheck::Outcome checked = WriteCheck::Check(m_strNeighbourTable, *device, m_target,
                                                          {}, [&] { return ReadSerial(*device); });
    // Cancel is tested before the verdict, since a check cut short may rest on a serial number
    // that was never read.
    if (wait.Cancelled())
        return devicewindow::kCancelledText;
    if (checked.verdict != WriteCheck::Verdict::SerialOnly || m_bSerialAgreed)
        return checked.reason;
    // A Yes is kept for the life of the window, so later writes don't ask again; after a No the
    // next write asks afresh.
    m_bSerialAgreed = m_messages.Question(devicewindow::MessageOwner(this), messages::kCaption,
                                          WriteCheck::SerialQuestion(*device, *m_target.serial));
    return m_bSerialAgreed ? QString() : QStringLiteral("Nothing was written.");
}

QString CModbusSetupDlg::CheckConnected() {
    if (m_bChecked)
        return {};
    const QString refused = CheckTarget();
    m_bChecked = refused.isEmpty();
    // Lets OnCloseButton tell a refusal from a failed connection or write, which leave this flag
    // alone.
    m_bRefused = !m_bChecked;
    if (m_bRefused)
        m_client.DisconnectDevice();
    return refused;
}

// Both click handlers and Close come through here; write names the client call for the given box.
// The order is fixed: connect, check the target, write, then disconnect.
QString CModbusSetupDlg::WriteSwitch(QCheckBox* box, bool (CModbusClient::*write)(bool),
                                     bool afterClick) {
    // The click has already changed the box, so this is the wanted state and !on the former one.
    // Clicking an off box gives on = true; a refusal then sets it back to false.
    const bool on = box->isChecked();
    if (afterClick)
        m_bChecked = false; // each click checks again; Close checks once for all its writes
    devicewindow::BusyCursor busy;
    devicewindow::ShowProgress(m_parts, QStringLiteral("Writing to %1").arg(m_strIp));
    if (!ConnectDevice()) {
        // Unreachable: the box keeps the state the click gave it, and the line says why.
        const QString why = devicereason::ChangeResult(LastFailure());
        devicewindow::ShowResult(m_parts, why);
        return why;
    }
    if (const QString refused = CheckConnected(); !refused.isEmpty()) {
        if (afterClick)
            box->setChecked(!on);
        devicewindow::ShowResult(m_parts, refused);
        return refused;
    }
    // CheckConnected has already disconnected on a refusal, so from here on the connection is open
    // and must be closed below.
    const bool written = (m_client.*write)(on);
    if (!written && afterClick)
        box->setChecked(!on);
    const QString why = written ? QString() : devicereason::ChangeResult(m_client.LastFailure());
    m_client.DisconnectDevice();
    // A click's write says what it did; Close's writes end with the window.
    devicewindow::ShowResult(
        m_parts,
        written && afterClick
            ? devicewindow::Written(
                  m_parts, box == m_btnBootp ? QStringLiteral("BOOTP") : QStringLiteral("ARP"), on)
            : why);
    return why;
}

void CModbusSetupDlg::OnEnableBootp() {
    WriteSwitch(m_btnBootp, &CModbusClient::SetBootpEnable);
}

void CModbusSetupDlg::OnEnableArp() {
    WriteSwitch(m_btnArp, &CModbusClient::SetArpEnable);
}

// Once confirmed, the reboot takes the same connect and check steps as a switch write. The window
// closes only if the device acknowledged it; otherwise it stays open with the reason.
void CModbusSetupDlg::OnRebootDevice() {
    if (!devicewindow::AskReboot(this, m_parts, m_messages))
        return;
    bool acknowledged = false;
    DeviceFailure why;
    {
        devicewindow::BusyCursor busy;
        devicewindow::ShowProgress(m_parts,
                                   QStringLiteral("Sending the reboot to %1").arg(m_strIp));
        // A pass from an earlier click does not count: the device at the address may have changed
        // since.
        m_bChecked = false;
        if (ConnectDevice()) {
            if (const QString refused = CheckConnected(); !refused.isEmpty()) {
                devicewindow::ShowResult(m_parts, refused);
                return;
            }
            acknowledged = m_client.RebootDevice();
            why = m_client.LastFailure();
            m_client.DisconnectDevice();
        } else {
            // The window's own LastFailure, because the connection may have failed on text that is
            // no address, which m_client knows nothing of.
            why = LastFailure();
        }
    }
    if (!acknowledged) {
        devicewindow::ShowResult(m_parts, devicereason::ChangeResult(why));
        return;
    }
    // The window ends as Rejected, so callers learn of the reboot from RebootSent() and not from
    // the result of Run. The boxes are not written on this way out.
    m_bRebootSent = true;
    reject();
}

// Writes both switches, changed or not, each over its own connection. If BOOTP passes the check,
// ARP skips it; if BOOTP could not connect, m_bChecked is still false and ARP's write does the
// check itself.
void CModbusSetupDlg::OnCloseButton() {
    m_bChecked = false;
    m_bRefused = false;
    const QString bootp = WriteSwitch(m_btnBootp, &CModbusClient::SetBootpEnable, false);
    // Another device at the address gets none of Close's writes.
    if (m_bRefused)
        return;
    // ARP is tried even when the BOOTP write failed for a reason other than a refusal. Both
    // reasons are collected first, as each WriteSwitch shows its own result.
    const QString why[] = {
        bootp,
        WriteSwitch(m_btnArp, &CModbusClient::SetArpEnable, false),
    };
    // A write the device did not take keeps the window open and says why: closing would tell
    // the operator the device holds what the boxes show. Escape leaves without writing.
    if (!devicewindow::ShowFirstFailure(m_parts, why))
        accept();
}
