/*
 * Carries out the commands on the setup list: binding, resetting, deleting, clearing, undoing and
 * copying. The two binding commands run a modal window whose m_confirm callback checks the entry,
 * then hand it to CDeviceTableCommands, whose outcome decides what is reported. Deleting and
 * clearing go through the model's setupUndo(), which Undo() also calls. Resets go through
 * m_resetWatch, whose result arrives later as a signal and becomes a note on the status line.
 */
#include "CSetupListCommands.h"

#include "core/CDeviceTableCommands.h"
#include "core/CTarnwickModel.h"
#include "ui/CBindingChecks.h"
#include "ui/CIpSetDlg.h"
#include "ui/CMessageSink.h"
#include "ui/CNewIpSetDlg.h"
#include "ui/CResetDlg.h"
#include "ui/CStatusLine.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
// Each of these texts goes both to the undo step and to the status line, so one constant keeps the
// two in agreement.
const QString kDeleteWhat = QStringLiteral("Delete Device");
const QString kClearWhat = QStringLiteral("Clear History");
} // namespace

CSetupListCommands::CSetupListCommands(CTarnwickModel& model, CMessageSink& messages,
                                       CStatusLine& status, QWidget* owner)
    : m_model(model), m_messages(messages), m_status(status), m_owner(owner), m_resetWatch(model) {
    // The watch is a member and serves as sender and as context object, so these connections end
    // with it and the lambdas cannot outlive the object whose this they hold.
    QObject::connect(&m_resetWatch, &CResetWatch::answered, &m_resetWatch,
                     [this](const MacAddress&, int removed) {
                         m_status.NoteRemoval(removed, CDeviceTableCommands::kResetWhat);
                     });
    // No row is touched when the device stays silent; only the note appears.
    QObject::connect(&m_resetWatch, &CResetWatch::unanswered, &m_resetWatch,
                     [this](const MacAddress& mac) { m_status.ShowNote(NoAnswerText(mac)); });
}

QString CSetupListCommands::NoAnswerText(const MacAddress& mac) {
    return QStringLiteral("no answer from %1: the device may be off; the row is kept")
        .arg(mac.toText());
}

void CSetupListCommands::NoteResetSent(const MacAddress& mac) {
    m_status.ShowNote(
        QStringLiteral("Reset sent to %1; its row goes when it asks again").arg(mac.toText()));
}

void CSetupListCommands::AddNewDevice(const QString& mac, const QString& ip,
                                      const QString& interfaceName) {
    // A found device is bound through the adapter it was found through; -1 (not this host's
    // adapter, or none named) opens with the one chosen last.
    const int adapter =
        interfaceName.isEmpty() ? -1 : m_model.adapters().AdapterPosition(interfaceName);
    CNewIpSetDlg dialog(m_model.adapters(), m_model.hostParams(), m_messages, m_owner, adapter);
    dialog.Prefill(mac, ip);
    // A refusal or a doubt is settled while the window is still open, so nothing typed is
    // lost.
    dialog.m_confirm = [this, &dialog] {
        // The references captured here hold because the callback belongs to the dialog and runs
        // while the dialog exists.
        return CBindingChecks(m_model, m_messages)
            .ConfirmNewDevice(&dialog,
                              {dialog.m_mac, dialog.m_ip, dialog.m_mask, dialog.m_gateway});
    };
    const int result = dialog.exec();
    m_status.ScheduleUpdate(); // the interface choice holds even after Cancel
    if (result != QDialog::Accepted)
        return;
    const SetupEntry entry{dialog.m_mac, dialog.m_ip, dialog.m_mask, dialog.m_gateway};
    // The table cannot have changed since the window checked it, but the command checks
    // again, and says so if it refuses.
    switch (CDeviceTableCommands(m_model).AddNewDevice(entry)) {
    case CDeviceTableCommands::AddOutcome::IpTaken:
        m_messages.Warning(m_owner, messages::kCaption, messages::kIpExists);
        break;
    case CDeviceTableCommands::AddOutcome::MacTaken:
        m_messages.Warning(m_owner, messages::kCaption, messages::kMacExists);
        break;
    case CDeviceTableCommands::AddOutcome::TableFull:
        m_messages.Warning(m_owner, messages::kCaption,
                           messages::kTableFull.arg(CSetupListModel::kMaxRows));
        break;
    // Neither outcome brings up a message: Ignored ends as quietly as Added.
    case CDeviceTableCommands::AddOutcome::Added:
    case CDeviceTableCommands::AddOutcome::Ignored:
        break;
    }
}

void CSetupListCommands::AssignFromRequest(int historyRow) {
    // A double-click below the last row has no request behind it and is ignored.
    const CRequestHistoryModel& history = m_model.requestHistory();
    // Valid rows run from 0 to count() - 1: with three rows, 3 is refused, and so is the -1 that
    // CRequestHistoryView::HistoryRow() gives for an index it cannot trace to the history.
    if (history.count() == 0 || historyRow < 0 || historyRow >= history.count())
        return;
    // A copy, not a reference: exec() below runs the event loop, where requests can arrive and old
    // rows can go, so by the time of Ok the same row number may mean another request.
    const CRequestHistoryModel::Row request = history.row(historyRow);
    // The window opens with the interface the request came in on.
    const int arrival = m_model.adapters().PositionOfInterfaceIndex(request.m_nInterfaceIndex);
    CIpSetDlg dialog(m_model.adapters(), m_model.hostParams(), m_model.setupList(), m_messages,
                     request.m_mac, m_owner, arrival);
    // Captured by reference, so that what ConfirmAssignment() settles inside the window is still
    // known after exec() returns. It stays false unless the check sets it.
    bool rebind = false;
    dialog.m_confirm = [this, &dialog, &rebind] {
        return CBindingChecks(m_model, m_messages)
            .ConfirmAssignment(
                &dialog, {dialog.m_mac, dialog.m_ip, dialog.m_mask, dialog.m_gateway}, rebind);
    };
    const int result = dialog.exec();
    m_status.ScheduleUpdate();
    if (result != QDialog::Accepted)
        return;
    CDeviceTableCommands commands(m_model);
    // The MAC comes from the copied request rather than from the dialog, so the binding and the
    // transaction id belong to the same request.
    const SetupEntry binding{request.m_mac, dialog.m_ip, dialog.m_mask, dialog.m_gateway};
    const auto verdict = commands.AssignFromRequest(binding, request.m_nTransactionId);
    if (verdict.m_outcome == CDeviceTableCommands::AssignOutcome::IpTaken) {
        m_messages.Warning(m_owner, messages::kCaption, messages::kIpExists);
        return;
    }
    // Going on takes both conditions: the MAC is already bound in another row and rebind was set
    // in the window. Any other outcome ends here without a message.
    if (verdict.m_outcome != CDeviceTableCommands::AssignOutcome::MacBoundElsewhere || !rebind)
        return;
    // Acts on the row the verdict named, with the same binding. The address can still be refused
    // as taken, so that outcome is tested a second time.
    const auto rebound =
        commands.RebindFromRequest(verdict.m_nMacRow, binding, request.m_nTransactionId);
    if (rebound == CDeviceTableCommands::RebindOutcome::IpTaken)
        m_messages.Warning(m_owner, messages::kCaption, messages::kIpExists);
}

void CSetupListCommands::ResetDevice() {
    const CSetupListModel& list = m_model.setupList();
    // Negative when nothing is selected, in which case the window opens with empty fields.
    const int row = list.FirstSelectedSetupRow();
    CResetDlg dialog(row >= 0 ? std::optional(list.row(row).m_mac) : std::nullopt, m_messages,
                     m_owner);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A MAC without rows has nothing to wait for: it says so at once, as before.
    if (m_resetWatch.ResetDevice(dialog.m_mac) == 0)
        m_status.NoteRemoval(0, CDeviceTableCommands::kResetWhat);
    else
        NoteResetSent(dialog.m_mac);
}

// Resets without asking for a MAC, unlike ResetDevice(). Without a selected row it does nothing,
// and the note appears only if the watch reports that the reset went out.
void CSetupListCommands::ResetSelected() {
    const int row = m_model.setupList().FirstSelectedSetupRow();
    if (row < 0)
        return;
    // Read before the reset, so the note names the device that was selected, whatever the call
    // does to the list or its selection.
    const MacAddress mac = m_model.setupList().row(row).m_mac;
    if (m_resetWatch.ResetSelected())
        NoteResetSent(mac);
}

// Removes one row, the first selected, even when several are selected; DeleteSelectedRows() takes
// them all.
void CSetupListCommands::DeleteDevice() {
    const int row = m_model.setupList().FirstSelectedSetupRow();
    if (row < 0)
        return;
    m_status.NoteRemoval(m_model.setupUndo().Remove({row}, kDeleteWhat), kDeleteWhat);
}

void CSetupListCommands::DeleteSelectedRows() {
    CSetupListModel& list = m_model.setupList();
    std::vector<int> rows;
    for (const QModelIndex& index : list.selectionModel()->selectedRows())
        rows.push_back(index.row());
    // All the rows go in one Remove() call under one name, not one call per row. With nothing
    // selected the vector is empty, and the result is still passed to the status line.
    m_status.NoteRemoval(m_model.setupUndo().Remove(rows, kDeleteWhat), kDeleteWhat);
}

void CSetupListCommands::ClearSetupList() {
    m_status.NoteRemoval(m_model.setupUndo().Clear(kClearWhat), kClearWhat);
}

void CSetupListCommands::Undo() {
    // With nothing to undo, the note now on the status line is left alone.
    if (!m_model.setupUndo().CanUndo())
        return;
    // Undo() does the work and also returns the text to show, so it must be called just once per
    // command.
    m_status.ShowNote(m_model.setupUndo().Undo().m_strText);
}

// Copies from the first selected row only. Without a selection the clipboard keeps what it held;
// CopyIp() follows the same rule.
void CSetupListCommands::CopyMac() {
    const CSetupListModel& list = m_model.setupList();
    if (const int row = list.FirstSelectedSetupRow(); row >= 0)
        QGuiApplication::clipboard()->setText(list.text(row, CSetupListModel::ColMac));
}

void CSetupListCommands::CopyIp() {
    const CSetupListModel& list = m_model.setupList();
    if (const int row = list.FirstSelectedSetupRow(); row >= 0)
        QGuiApplication::clipboard()->setText(list.text(row, CSetupListModel::ColIp));
}
