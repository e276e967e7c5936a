#include "CTableFiles.h"

#include "core/CBindingsImport.h"
#include "core/CTableExport.h"
#include "core/CTarnwickModel.h"
#include "ui/CMessageSink.h"
#include "ui/CQtFileChooser.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

CTableFiles::CTableFiles(CTarnwickModel& model, CMessageSink& messages, QWidget* owner)
    : m_model(model), m_messages(messages), m_owner(owner) {}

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
    const CBindingsImport::Outcome outcome = import.ImportFile(path);
    QGuiApplication::restoreOverrideCursor();
    // The refused lines go into a scrolling area: the first ones the import keeps, then how
    // many more there were.
    const bool trouble = !outcome.m_bRead || outcome.RefusedCount() > 0;
    m_messages.Report(m_owner, messages::kCaption,
                      outcome.SummaryText(QFileInfo(path).fileName(), 0),
                      outcome.RefusalLines().join(QStringLiteral("\r\n")), trouble);
}

void CTableFiles::ExportSetupList() {
    const QString path = FileChooser().SaveFileName(m_owner, QStringLiteral("Export Bindings"));
    QString reason;
    if (!path.isEmpty() && !CTableExport::ExportSetupList(m_model.setupList(), path, &reason))
        m_messages.Warning(m_owner, messages::kCaption,
                           QStringLiteral("The setup list was not exported to %1:\r\n%2")
                               .arg(QDir::toNativeSeparators(path), reason));
}

void CTableFiles::ExportRequestHistory() {
    const QString path =
        FileChooser().SaveFileName(m_owner, QStringLiteral("Export Request History"));
    QString reason;
    if (!path.isEmpty() &&
        !CTableExport::ExportRequestHistory(m_model.requestHistory(), path, &reason))
        m_messages.Warning(m_owner, messages::kCaption,
                           QStringLiteral("The request history was not exported to %1:\r\n%2")
                               .arg(QDir::toNativeSeparators(path), reason));
}
