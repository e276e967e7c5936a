#include "CTableFiles.h"

#include "core/CAddressHolder.h"
#include "core/CBindingsImport.h"
#include "core/CTableExport.h"
#include "core/CTarnwickModel.h"
#include "ui/CMessageSink.h"
#include "ui/CQtFileChooser.h"
#include "ui/CStatusLine.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

CTableFiles::CTableFiles(CTarnwickModel& model, CMessageSink& messages, QWidget* owner,
                         CStatusLine* status)
    : m_model(model), m_messages(messages), m_owner(owner), m_status(status) {}

namespace {
// "12 bindings", "1 request".
QString rows(int count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}
// The whole path: the dialog may have been anywhere, and the note is all that is left of it.
QString shownPath(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}
} // namespace

void CTableFiles::Note(const QString& text) {
    if (m_status)
        m_status->ShowNote(text);
}

CTableFiles::~CTableFiles() = default;

void CTableFiles::SetFileChooser(CFileChooser* chooser) {
    m_pFileChooser = chooser;
}

CFileChooser& CTableFiles::FileChooser() {
    if (!m_pFileChooser) {
        m_ownFileChooser = std::make_unique<CQtFileChooser>();
        m_pFileChooser = m_ownFileChooser.get();
    }
    return *m_pFileChooser;
}

void CTableFiles::ImportSetupList() {
    const QString path = FileChooser().OpenFileName(m_owner, QStringLiteral("Import Bindings"));
    if (path.isEmpty())
        return;
    // A large file takes a moment; the server goes on answering meanwhile.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    CBindingsImport import(m_model.setupList());
    // A FIFO would hold the window until someone writes to it.
    import.SetRegularFilesOnly(true);
    // The import appends its rows after those already there.
    const int firstAdded = m_model.setupList().count();
    const CBindingsImport::Outcome outcome = import.ImportFile(path);
    // An import stopped because the table went away has no table left to look at.
    const InUse inUse =
        outcome.m_strStopped.isEmpty() ? FindInUse(firstAdded, outcome.m_nAdded) : InUse();
    QGuiApplication::restoreOverrideCursor();
    if (outcome.m_bRead)
        Note(QStringLiteral("Imported %1 from %2")
                 .arg(rows(outcome.m_nAdded, "binding", "bindings"), shownPath(path)));
    // The refused lines go into a scrolling area: the first ones the import keeps, then how
    // many more there were; then the addresses other devices hold.
    // Rows taken with a doubt are trouble too: the operator looks them over in the table.
    const bool trouble = !outcome.m_bRead || outcome.RefusedCount() > 0 ||
                         outcome.DoubtfulCount() > 0 || !inUse.m_conflicts.empty();
    QStringList details = outcome.RefusalLines();
    if (outcome.DoubtfulCount() > 0)
        details << QStringLiteral("Taken with a doubt:") << outcome.DoubtLines();
    details << inUse.Lines();
    m_messages.Report(m_owner, messages::kCaption,
                      outcome.SummaryText(QFileInfo(path).fileName(), 0) + inUse.Summary(),
                      details.join(QStringLiteral("\r\n")), trouble);
}

CTableFiles::InUse CTableFiles::FindInUse(int firstAdded, int added) const {
    InUse inUse;
    const std::optional<CAddressHolder::Options> options = CAddressHolder::ProgramOptions(m_model);
    if (!options || added <= 0)
        return inUse;
    inUse.m_bChecked = true;
    const CSetupListModel& list = m_model.setupList();
    inUse.m_conflicts = CAddressHolder(*options).CheckRows(
        list, firstAdded, std::min(list.count(), firstAdded + added) - 1, inUse.m_bProbed);
    return inUse;
}

QString CTableFiles::InUse::Summary() const {
    QString text;
    if (!m_conflicts.empty())
        text += QStringLiteral("\r\n%1 imported address%2 already in use:")
                    .arg(m_conflicts.size())
                    .arg(m_conflicts.size() == 1 ? QString() : QStringLiteral("es"));
    if (m_bChecked && !m_bProbed)
        text += QStringLiteral("\r\nThe imported addresses were looked up in the host's "
                               "neighbour table only: more than %1 were imported.")
                    .arg(CAddressHolder::kMaxProbed);
    return text;
}

QStringList CTableFiles::InUse::Lines() const {
    QStringList lines;
    const int listed = std::min(int(m_conflicts.size()), kMaxListed);
    for (int i = 0; i < listed; ++i) {
        const CAddressHolder::Conflict& c = m_conflicts[std::size_t(i)];
        lines << QStringLiteral("%1 (bound to %2): %3")
                     .arg(c.m_ip.toText(), c.m_boundMac.toText(), c.m_holder.Text());
    }
    if (int(m_conflicts.size()) > listed)
        lines << QStringLiteral("... and %1 more in use.").arg(int(m_conflicts.size()) - listed);
    return lines;
}

void CTableFiles::ExportSetupList() {
    const QString path = FileChooser().SaveFileName(m_owner, QStringLiteral("Export Bindings"));
    if (path.isEmpty())
        return;
    QString reason;
    if (!CTableExport::ExportSetupList(m_model.setupList(), path, &reason)) {
        m_messages.Warning(m_owner, messages::kCaption,
                           QStringLiteral("The setup list was not exported to %1:\r\n%2")
                               .arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    Note(QStringLiteral("Exported %1 to %2")
             .arg(rows(m_model.setupList().count(), "binding", "bindings"), shownPath(path)));
}

void CTableFiles::ExportRequestHistory() {
    const QString path =
        FileChooser().SaveFileName(m_owner, QStringLiteral("Export Request History"));
    if (path.isEmpty())
        return;
    QString reason;
    if (!CTableExport::ExportRequestHistory(m_model.requestHistory(), path, &reason)) {
        m_messages.Warning(m_owner, messages::kCaption,
                           QStringLiteral("The request history was not exported to %1:\r\n%2")
                               .arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    Note(QStringLiteral("Exported %1 to %2")
             .arg(rows(m_model.requestHistory().count(), "request", "requests"), shownPath(path)));
}
