/*
 * Runs the commands that talk to a device and keeps the ports, settings and cancel they share.
 * Device Information, from a row or from an address, ends in OpenDeviceWindow, which probes the
 * address and opens the window for the protocol that answered. A change of ports or settings
 * rebuilds the probe, so the next command works with the new values. Progress and short notes go
 * to the status line, while failures and questions open boxes over the owner window.
 */
#include "CDeviceWindows.h"

#include "core/CTarnwickModel.h"
#include "core/DeviceReason.h"
#include "core/DisableBootp.h"
#include "ui/CDeviceWait.h"
#include "ui/CEipSetupDlg.h"
#include "ui/CFindDevicesDlg.h"
#include "ui/CMessageSink.h"
#include "ui/CModbusSetupDlg.h"
#include "ui/CSettingsDlg.h"
#include "ui/CStatusLine.h"
#include "ui/DeviceWindowParts.h"

#include <QInputDialog>
#include <QScopeGuard>
#include <QTimer>

CDeviceWindows::CDeviceWindows(CTarnwickModel& model, CMessageSink& messages, CStatusLine& status,
                               QWidget* owner)
    : m_model(model), m_messages(messages), m_status(status), m_owner(owner) {
    MakeProbe();
}

// Whoever changes m_devicePorts or m_deviceSettings must call this afterwards. The new probe knows
// nothing of the old one's cancel, so that is set again each time; without it the Cancel button
// would not reach the probe.
void CDeviceWindows::MakeProbe() {
    m_probe = std::make_unique<CDeviceProbe>(m_devicePorts, m_deviceSettings);
    m_probe->SetCancel(&m_cancel);
}

CDeviceWindows::~CDeviceWindows() = default;

void CDeviceWindows::SetDevicePorts(const DevicePorts& ports) {
    m_devicePorts = ports;
    MakeProbe();
}

void CDeviceWindows::UseDeviceSettings(const DeviceSettingsFile& file,
                                       std::optional<int> deviceTimeoutMs) {
    m_settingsFile = file;
    m_deviceTimeoutMs = deviceTimeoutMs;
    // The timeout has to be stored before this call, which reads it to work out the settings of
    // the run.
    ApplyDeviceSettings(file.Load());
}

// Keeps two sets apart. m_savedSettings is what the settings window edits and what is written to
// the file; m_deviceSettings is what the probe, the windows and the model's replies use. With
// --device-timeout 500 the waits in the second become 500 ms while the first keeps its own, so a
// value meant for one run does not end up in the file.
void CDeviceWindows::ApplyDeviceSettings(const DeviceSettings& saved) {
    m_savedSettings = saved;
    m_deviceSettings = saved;
    if (m_deviceTimeoutMs)
        m_deviceSettings.SetDeviceWaits(*m_deviceTimeoutMs);
    MakeProbe();
    m_model.SetReplyOptions(m_deviceSettings.ToReplyOptions());
}

void CDeviceWindows::SetDiscoveryOptions(const CDeviceDiscovery::Options& options) {
    m_discoveryOptions = options;
}

void CDeviceWindows::Settings() {
    const QString note =
        m_deviceTimeoutMs ? QStringLiteral("For this run, --device-timeout %1 sets every wait for "
                                           "devices to %1 ms.")
                                .arg(*m_deviceTimeoutMs)
                          : QString();
    // The window starts from the saved values, not those in force, and the note tells the operator
    // when the two differ because of --device-timeout.
    CSettingsDlg dialog(m_savedSettings, note, m_owner);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ApplyDeviceSettings(dialog.Values());
    // The new values are already in force here, so a failed save costs only their keeping: the run
    // goes on with them. Without a settings file nothing is written and no warning comes.
    if (m_settingsFile && !m_settingsFile->Save(m_savedSettings))
        m_messages.Warning(m_owner, messages::kCaption, messages::kCannotSaveSettings);
}

void CDeviceWindows::DeviceInformation() {
    const CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    if (row < 0) {
        OpenDeviceWindow(QString(), std::nullopt);
        return;
    }
    const SetupEntry& binding = list.row(row);
    // The row is copied into the optional for the length of the call. The event loops inside it
    // may change the list, and a reference into the list could then go stale.
    OpenDeviceWindow(binding.m_ip.toText(), binding);
}

void CDeviceWindows::ShowDeviceInformation(const QString& ip) {
    OpenDeviceWindow(ip, std::nullopt);
}

void CDeviceWindows::FindDevices(
    std::function<void(const QString& mac, const QString& ip, const QString& interfaceName)>
        addToTable) {
    CFindDevicesDlg::Actions actions;
    actions.deviceInformation = [this](const QString& ip) { ShowDeviceInformation(ip); };
    actions.addToTable = std::move(addToTable);
    // Each device found also goes to the model's binding watch, whether or not the operator adds
    // it to the table.
    actions.found = [this](const DiscoveredDevice& d) { m_model.bindingWatch().TakeDiscovered(d); };
    CFindDevicesDlg dialog(std::move(actions), m_discoveryOptions,
                           m_deviceSettings.m_nDiscoveryListenMs, m_owner);
    if (m_settingsFile)
        dialog.KeepGeometryIn(*m_settingsFile);
    // The search starts once the window is open; its answers come in on this event loop, as
    // the server's requests do.
    QTimer::singleShot(0, &dialog, &CFindDevicesDlg::OnSearch);
    dialog.exec();
}

void CDeviceWindows::DeviceInformationForAddress() {
    QInputDialog ask(m_owner);
    ask.setObjectName(QStringLiteral("deviceAddressInput"));
    ask.setWindowTitle(QStringLiteral("Device Information"));
    ask.setLabelText(QStringLiteral("IP address of the device:"));
    ask.setInputMode(QInputDialog::TextInput);
    if (ask.exec() != QDialog::Accepted)
        return;
    const QString text = ask.textValue().trimmed();
    const auto ip = Ipv4Address::Parse(text);
    if (!ip) {
        m_messages.Warning(m_owner, messages::kCaption,
                           QStringLiteral("%1 is not an IPv4 address.").arg(text));
        return;
    }
    // Passes on the parsed address written out again, not the typed text, so the window and the
    // status line show one form of it.
    ShowDeviceInformation(ip->toText());
}

void CDeviceWindows::DisableBootp() {
    const CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    if (row < 0)
        return;
    // A copy: the question and the device's answers wait in event loops of their own.
    const SetupEntry binding = list.row(row);
    const QString ip = binding.m_ip.toText();
    const QString mac = binding.m_mac.toText();
    if (!m_messages.Question(m_owner, messages::kCaption,
                             QStringLiteral("Disable BOOTP in the device at %1?\nIt keeps this "
                                            "address and stops asking for one.\nThe device: "
                                            "MAC %2 at %1.")
                                 .arg(ip, mac)))
        return;
    // Declared outside the block so that the busy cursor ends with the block, before a warning can
    // open, and the outcome is still there to report.
    disablebootp::Outcome outcome;
    {
        devicewindow::BusyCursor busy;
        m_status.ShowDeviceProgress(QStringLiteral("Writing to %1").arg(ip));
        outcome = disablebootp::Run(*m_probe, m_devicePorts, m_deviceSettings, binding.m_ip,
                                    Ipv4Address::FromLenientText(m_model.hostParams().m_strHostIp),
                                    binding.m_mac, m_model.bindingWatch().neighbourTable());
    }
    m_status.ShowDeviceProgress(QString());
    if (outcome.done)
        m_status.ShowNote(QStringLiteral("BOOTP disabled in %1").arg(ip));
    else
        m_messages.Warning(
            m_owner, messages::kCaption,
            devicereason::WithReason(QStringLiteral("Cannot disable BOOTP in %1.").arg(ip),
                                     outcome.reason));
}

// Works in three steps: probe the address, leave early if the operator cancelled, then open the
// window of the protocol found or say why there is none. Without a binding the mask, gateway and
// MAC stay empty and the binding watch is told nothing.
void CDeviceWindows::OpenDeviceWindow(const QString& ip, const std::optional<SetupEntry>& binding) {
    // The device windows show the binding's texts.
    const QString mac = binding ? binding->m_mac.toText() : QString();
    const QString mask = binding ? binding->m_mask.toText() : QString();
    const QString gateway = binding ? binding->m_gateway.toText() : QString();
    const QString& hostIp = m_model.hostParams().m_strHostIp;
    const auto progress = [this](const QString& text) { m_status.ShowDeviceProgress(text); };
    // An address typed in is read as a dotted address; anything else reaches no device.
    CDeviceProbe::Result probed = CDeviceProbe::Result::NotAnAddress();
    if (const auto address = Ipv4Address::Parse(ip)) {
        devicewindow::BusyCursor busy;
        progress(QStringLiteral("Connecting to %1").arg(ip));
        // Lives to the end of this block, so the Cancel box is gone before a device window or a
        // warning opens.
        const CDeviceWait wait(&m_cancel, m_owner, QStringLiteral("Connecting to %1").arg(ip));
        probed = m_probe->ProbeDevice(*address, Ipv4Address::FromLenientText(hostIp));
        // Records which protocol the bound device answered with: an EtherNet/IP answer passes true
        // and false, a Modbus TCP answer false and true. An unreachable device is no finding and
        // is not recorded.
        if (binding && probed.kind != CDeviceProbe::Kind::Unreachable)
            m_model.bindingWatch().TakeFinding(binding->m_ip, binding->m_mac,
                                               probed.kind == CDeviceProbe::Kind::EtherNetIp,
                                               probed.kind == CDeviceProbe::Kind::ModbusTcp);
    }
    // A cancel was the operator's own choice, so it gets a note in the status line and no warning
    // box. The progress text is cleared first to make room for the note.
    if (probed.Cancelled()) {
        progress(QString());
        m_status.ShowNote(devicereason::Line(ip, probed.eip));
        return;
    }
    // The window's first read goes on in the status line; whatever ends it puts the line back.
    const auto putBack = qScopeGuard([&progress] { progress(QString()); });
    // Both windows show the binding's texts and read the device as they open.
    const auto run = [&](auto& window) {
        window.SetDeviceSettings(m_deviceSettings);
        window.ShowProgressIn(progress);
        window.SetNeighbourTable(m_model.bindingWatch().neighbourTable());
        window.SetCancel(&m_cancel);
        window.m_strIp = ip;
        window.m_strMask = mask;
        window.m_strGateway = gateway;
        window.m_strMac = mac;
        window.Run();
        if (window.ReadCancelled())
            m_status.ShowNote(QStringLiteral("%1: cancelled").arg(ip));
        if (window.RebootSent())
            m_status.ShowNote(QStringLiteral("Reboot sent to %1").arg(window.m_strIp));
    };
    switch (probed.kind) {
    case CDeviceProbe::Kind::EtherNetIp: {
        CEipSetupDlg window(m_messages, m_devicePorts.m_nEip, m_owner);
        // Set before run() because the first read already uses it.
        window.m_strHostIp = hostIp; // the requests carry it
        run(window);
        break;
    }
    case CDeviceProbe::Kind::ModbusTcp: {
        CModbusSetupDlg window(m_messages, m_devicePorts.m_nModbus, m_owner);
        window.SetEipPort(m_devicePorts.m_nEip);
        run(window);
        break;
    }
    case CDeviceProbe::Kind::Unreachable:
        // Cleared here and not left to the guard, which would run only after the warning is closed
        // and leave "Connecting to" in the status line behind it.
        progress(QString());
        m_messages.Warning(
            m_owner, messages::kCaption,
            devicereason::WithReason(messages::kCannotConnect, probed.Reason(ip), probed.Cause()));
        break;
    }
}
