/*
 * Decides whether a binding may go out, while the window that holds it is still open. Both entry
 * points first get a verdict on the setup list from CDeviceTableCommands and turn a refusal into a
 * warning that names the row in the way. What passes goes on to two questions: whether the binding
 * suits the networks, then whether another device answers at the address now. The first refusal or
 * No ends the chain, so the slow look at the network comes only for a binding nothing else has
 * stopped.
 */
#include "CBindingChecks.h"

#include "core/BindingCheck.h"
#include "core/CAddressHolder.h"
#include "core/CDeviceTableCommands.h"
#include "core/CTarnwickModel.h"
#include "ui/CMessageSink.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
// The line that names who holds an address: "10.90.0.20 is bound to 02-54-57-00-00-07".
QString holderLine(const CSetupListModel& list, int row, const QString& what, int otherColumn) {
    // The text starts with a line break because it is appended to a finished message. otherColumn
    // is the half of the pair the message has not named yet: the MAC column when the address is
    // taken, the IP column when the MAC is.
    return QStringLiteral("\r\n%1 is bound to %2").arg(what, list.text(row, otherColumn));
}
} // namespace

CBindingChecks::CBindingChecks(CTarnwickModel& model, CMessageSink& messages)
    : m_model(model), m_messages(messages) {}

bool CBindingChecks::ConfirmNewDevice(QWidget* dialog, const SetupEntry& entry) {
    const CSetupListModel& list = m_model.setupList();
    CDeviceTableCommands commands(m_model);
    const QString mac = entry.m_mac.toText();
    const QString ip = entry.m_ip.toText();
    const auto verdict = commands.CheckAdd(entry);
    using Check = CDeviceTableCommands::AddCheck;
    switch (verdict.m_check) {
    case Check::IpTaken:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kIpExists +
                               holderLine(list, verdict.m_nIpRow, ip, CSetupListModel::ColMac));
        return false;
    case Check::MacTaken:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kMacExists +
                               holderLine(list, verdict.m_nMacRow, mac, CSetupListModel::ColIp));
        return false;
    // The address and the MAC sit in two different rows, so the message gets two lines, one for
    // each. With the address in row 2 and the MAC in row 5, the first line gives row 2's MAC and
    // the second row 5's address.
    case Check::HeldApart:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kIpExists +
                               holderLine(list, verdict.m_nIpRow, ip, CSetupListModel::ColMac) +
                               holderLine(list, verdict.m_nMacRow, mac, CSetupListModel::ColIp));
        return false;
    case Check::AlreadyBound:
        m_messages.Warning(dialog, messages::kCaption,
                           QStringLiteral("%1 is already bound to %2.").arg(mac, ip));
        return false;
    case Check::TableFull:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kTableFull.arg(CSetupListModel::kMaxRows));
        return false;
    case Check::Free:
        break;
    }
    // The order matters: a No to the network question short-circuits the &&, and the address is
    // then not asked for at all.
    return ConfirmNetwork(dialog, ip, entry.m_mask.toText(), entry.m_gateway.toText()) &&
           ConfirmHolder(dialog, entry.m_ip, entry.m_mac);
}

// The caller may use rebind only when this returns true. It is set as soon as the operator agrees
// to the move, and a No to one of the two later questions returns false with rebind still set.
bool CBindingChecks::ConfirmAssignment(QWidget* dialog, const SetupEntry& binding, bool& rebind) {
    const MacAddress& mac = binding.m_mac;
    const Ipv4Address ip = binding.m_ip;
    rebind = false;
    const CSetupListModel& list = m_model.setupList();
    const auto verdict = CDeviceTableCommands(m_model).CheckAssign(mac, ip);
    using Outcome = CDeviceTableCommands::AssignOutcome;
    switch (verdict.m_outcome) {
    case Outcome::IpTaken:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kIpExists + holderLine(list, verdict.m_nIpRow, ip.toText(),
                                                            CSetupListModel::ColMac));
        return false;
    // Returns ahead of the network and holder questions, so repeating a binding the table already
    // has puts no box in the operator's way.
    case Outcome::Resent: // the binding as it stands, sent again
        return true;
    case Outcome::TableFull:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kTableFull.arg(CSetupListModel::kMaxRows));
        return false;
    case Outcome::MacBoundElsewhere:
        // One device, one binding: the operator moves it or leaves it.
        if (!m_messages.Question(dialog, messages::kCaption,
                                 QStringLiteral("%1 is bound to %2. Bind it to %3 instead?")
                                     .arg(mac.toText(), verdict.m_boundIp.toText(), ip.toText())))
            return false;
        rebind = true;
        break;
    case Outcome::Added:
        break;
    }
    return ConfirmNetwork(dialog, ip.toText(), binding.m_mask.toText(),
                          binding.m_gateway.toText()) &&
           ConfirmHolder(dialog, ip, mac);
}

// All the warnings go into one question, so two slips in one binding still cost one answer.
// Without a warning it passes and no box opens.
bool CBindingChecks::ConfirmNetwork(QWidget* dialog, const QString& ip, const QString& mask,
                                    const QString& gateway) {
    const HostNetworkParams& host = m_model.hostParams();
    const bindingcheck::HostInterface chosen{m_model.adapters().ChosenInterfaceName(),
                                             host.m_strHostIp, host.m_strHostMask};
    const QStringList warnings = bindingcheck::Warnings(ip, mask, gateway, chosen);
    return warnings.isEmpty() || m_messages.Question(dialog, messages::kCaption,
                                                     bindingcheck::SendAnywayQuestion(warnings));
}

bool CBindingChecks::ConfirmHolder(QWidget* dialog, Ipv4Address ip, const MacAddress& mac) {
    // No options means there is no asking on the network, and the binding passes without a
    // question.
    const std::optional<CAddressHolder::Options> options = CAddressHolder::ProgramOptions(m_model);
    if (!options)
        return true;
    // About a second at most; the window takes no input meanwhile and shows it is busy.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const CAddressHolder::Holder holder = CAddressHolder(*options).Ask(ip);
    // Override cursors stack, so this must match the call above once. It comes before the
    // question, or the box would open under the wait cursor.
    QGuiApplication::restoreOverrideCursor();
    // The device being bound may itself answer at the address, and that is no conflict. A holder
    // whose MAC could not be learned can still count as another one, hence the second text below.
    if (!holder.IsOther(mac))
        return true;
    const QString question =
        holder.m_state == CAddressHolder::State::Held
            ? QStringLiteral("%1 is in use by another device (%2).\nBind %3 to it anyway?")
                  .arg(ip.toText(), holder.m_mac.toText(), mac.toText())
            : QStringLiteral("A device answers at %1, and its MAC is not known: it may be "
                             "another device.\nBind %2 to it anyway?")
                  .arg(ip.toText(), mac.toText());
    return m_messages.Question(dialog, messages::kCaption, question);
}
