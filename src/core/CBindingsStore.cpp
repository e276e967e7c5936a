#include "CBindingsStore.h"

#include "core/AtomicFile.h"
#include "core/CBindingsImport.h"
#include "core/CSetupListModel.h"
#include "core/CTableExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

CBindingsStore::CBindingsStore(CSetupListModel& list, QString path, QObject* parent)
    : QObject(parent), m_list(list), m_strPath(std::move(path)) {
    connect(&m_list, &QAbstractItemModel::rowsInserted, this, &CBindingsStore::OnTableChanged);
    m_copyTurn.setSingleShot(true);
    m_copyTurn.setInterval(0);
    connect(&m_copyTurn, &QTimer::timeout, this, [this] { CopySlice(); });
    connect(&m_list, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                m_nRemovedSinceWrite += last - first + 1;
                OnTableChanged();
            });
    connect(&m_list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                OnDataChanged(topLeft.column(), bottomRight.column());
            });
    connect(&m_list, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_nRowsBeforeReset = m_list.count(); });
    connect(&m_list, &QAbstractItemModel::modelReset, this, [this] {
        m_nRemovedSinceWrite += std::max(0, m_nRowsBeforeReset - m_list.count());
        OnTableChanged();
    });
    connect(&m_list, &CSetupListModel::importEnded, this, &CBindingsStore::OnImportEnded);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_bWriteFailed)
            Write();
    });
}

// The program ends only once the table it shows is on the disk (or the write has failed).
CBindingsStore::~CBindingsStore() {
    if (m_writer.joinable())
        m_writer.join();
}

QString CBindingsStore::DefaultPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative base would put the table wherever the program happened to be started.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/tarnwick/bindings.csv"));
}

bool CBindingsStore::Load() {
    QFileInfo info(m_strPath);
    if (!info.exists() && !info.isSymLink())
        return true;
    m_bLoading = true;
    CBindingsImport import(m_list, CBindingsImport::Rule::SavedTable);
    import.SetRegularFilesOnly(true);
    const CBindingsImport::Outcome outcome = import.ImportFile(m_strPath);
    m_bLoading = false;
    if (outcome.m_bRead && outcome.m_refused.empty())
        return true;

    m_bKeepFileAside = true;
    QString text = QStringLiteral("The device table in %1 could not be read whole:\r\n")
                       .arg(QDir::toNativeSeparators(m_strPath));
    if (!outcome.m_bRead)
        text += outcome.m_strFileError + QStringLiteral(".");
    else
        text += outcome.SummaryText(info.fileName(), 20);
    text += QStringLiteral("\r\nThe file is kept as it is. When the table is changed, the "
                           "file is renamed to %1.unreadable and the table is saved anew.")
                .arg(info.fileName());
    emit problem(text);
    return false;
}

// The row's number and its Status are shown, never kept: changing them writes nothing. A
// device that asks every second changes its Status every second.
void CBindingsStore::OnDataChanged(int firstColumn, int lastColumn) {
    const auto notKept = [](int column) {
        return column == CSetupListModel::ColNumber || column == CSetupListModel::ColStatus;
    };
    if (firstColumn == lastColumn && notKept(firstColumn))
        return;
    OnTableChanged();
}

void CBindingsStore::OnTableChanged() {
    if (m_bLoading || m_bWritePending)
        return;
    m_bWritePending = true;
    QMetaObject::invokeMethod(this, &CBindingsStore::WriteIfPending, Qt::QueuedConnection);
}

// Asked for as any change is, on a turn of its own: the last slice's turn stays short. Should
// the program end before that turn, its closing Flush writes the table.
void CBindingsStore::OnImportEnded() {
    if (!m_bHeldForImport)
        return;
    m_bHeldForImport = false;
    OnTableChanged();
}

void CBindingsStore::WriteIfPending() {
    if (m_bWritePending)
        Write();
}

bool CBindingsStore::Flush() {
    // A write taken in may start the next one for changes made meanwhile: wait for that too.
    while (IsWriting())
        WaitForWrite();
    if (Unsaved())
        Write();
    while (IsWriting())
        WaitForWrite();
    return !Unsaved();
}

void CBindingsStore::Write() {
    if (m_list.IsImporting()) {
        // The table holds part of an import: the file keeps the table as it was before it
        // until the last rows are in (OnImportEnded).
        m_bWritePending = false;
        m_bHeldForImport = true;
        return;
    }
    if (IsWriting()) {
        // Written again from the table as it is then, once this write is done.
        m_bWritePending = true;
        return;
    }
    m_bWritePending = false;
    const QFileInfo info(m_strPath);
    if (!QDir().mkpath(info.absolutePath())) {
        ReportWriteFailure(QStringLiteral("the folder %1 cannot be made")
                               .arg(QDir::toNativeSeparators(info.absolutePath())));
        return;
    }
    QString error;
    if (m_bKeepFileAside && !MoveUnreadableFileAside(&error)) {
        ReportWriteFailure(error);
        return;
    }
    // The backup is the file as it was before these removals: it is made here, before the
    // new table can replace the file.
    if (m_nRemovedSinceWrite > 1 && !KeepBackup(&error)) {
        ReportWriteFailure(error);
        return;
    }
    m_nRemovedInWrite = m_nRemovedSinceWrite;
    m_nRemovedSinceWrite = 0;
    m_copy = CSetupListModel::Contents();
    m_bCopying = true;
    m_nCopyAtChange = m_list.ChangeCount();
    CopySlice(m_nCopyRestarts >= kMaxCopyRestarts);
}

void CBindingsStore::CopySlice(bool whole) {
    if (!m_bCopying)
        return; // finished already, by Flush
    if (m_list.ChangeCount() != m_nCopyAtChange) {
        // The table changed under the copy: the write starts again from the table as it
        // is now, after the steps before it (a backup for removals made meanwhile).
        m_bCopying = false;
        m_copy = CSetupListModel::Contents();
        m_nRemovedSinceWrite += m_nRemovedInWrite;
        m_nRemovedInWrite = 0;
        ++m_nCopyRestarts;
        Write();
        return;
    }
    const int copied = m_copy.count();
    const int left = m_list.count() - copied;
    m_list.CopyRowsInto(m_copy, copied, whole ? left : std::min(left, kCopySliceRows));
    if (m_copy.count() < m_list.count()) {
        m_copyTurn.start();
        return;
    }
    m_bCopying = false;
    m_nCopyRestarts = 0;
    // The text and the disk are the writer's.
    m_writer = std::thread([this, rows = std::move(m_copy), path = m_strPath] {
        QString why;
        m_bWriterOk = AtomicFile::Write(path, CTableExport::SetupListText(rows), &why);
        m_strWriterError = why;
        QMetaObject::invokeMethod(this, &CBindingsStore::FinishWrite, Qt::QueuedConnection);
    });
    m_copy = CSetupListModel::Contents();
}

// Whoever waits for the write cannot wait for turns: a copy under way is finished at once.
void CBindingsStore::WaitForWrite() {
    if (m_bCopying)
        CopySlice(true);
    FinishWrite();
}

void CBindingsStore::FinishWrite() {
    if (!m_writer.joinable())
        return; // taken in already, by Flush
    m_writer.join();
    if (!m_bWriterOk) {
        // The removals are still to be kept in the file: the next write keeps a backup first.
        m_nRemovedSinceWrite += m_nRemovedInWrite;
        ReportWriteFailure(m_strWriterError);
    } else {
        OnWritten();
    }
    if (m_bWritePending)
        Write();
}

void CBindingsStore::OnWritten() {
    m_bWriteFailed = false;
    m_bFailureReported = false;
    m_retry.stop();
    SetSaveProblem(QString());
    emit saved();
}

// The file about to be replaced becomes the backup. A second name for it costs no room on a
// full disk; where the file system has no such names, it is copied.
bool CBindingsStore::KeepBackup(QString* errorText) {
    const QFileInfo kept(m_strPath);
    if (!kept.exists() || !kept.isFile())
        return true;
    const QByteArray backup = QFile::encodeName(BackupPath());
    const QByteArray linkName = backup + ".new";
    ::unlink(linkName.constData());
    if (::link(QFile::encodeName(m_strPath).constData(), linkName.constData()) == 0) {
        if (::rename(linkName.constData(), backup.constData()) == 0)
            return true;
        ::unlink(linkName.constData());
    }
    QFile old(m_strPath);
    QByteArray bytes;
    if (old.open(QIODevice::ReadOnly))
        bytes = old.read(CBindingsImport::kMaxKeptFileBytes);
    if (old.error() != QFileDevice::NoError) {
        *errorText = QStringLiteral("the file could not be read to keep it as %1 (%2)")
                         .arg(QDir::toNativeSeparators(BackupPath()), old.errorString());
        return false;
    }
    QString why;
    if (!AtomicFile::Write(BackupPath(), bytes, &why)) {
        *errorText = QStringLiteral("the file could not be kept as %1 (%2)")
                         .arg(QDir::toNativeSeparators(BackupPath()), why);
        return false;
    }
    return true;
}

bool CBindingsStore::MoveUnreadableFileAside(QString* errorText) {
    if (!QFileInfo::exists(m_strPath) && !QFileInfo(m_strPath).isSymLink()) {
        m_bKeepFileAside = false; // gone meanwhile: nothing left to keep
        return true;
    }
    QString aside = m_strPath + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = m_strPath + QStringLiteral(".unreadable-%1").arg(n);
    QFile file(m_strPath);
    if (!file.rename(aside)) {
        *errorText = QStringLiteral("the unreadable file could not be renamed to %1 (%2)")
                         .arg(QDir::toNativeSeparators(aside), file.errorString());
        return false;
    }
    m_bKeepFileAside = false;
    return true;
}

void CBindingsStore::SetSaveProblem(const QString& reason) {
    if (reason == m_strSaveProblem)
        return;
    m_strSaveProblem = reason;
    emit saveProblemChanged(reason);
}

void CBindingsStore::ReportWriteFailure(const QString& reason) {
    m_bWriteFailed = true;
    m_retry.start();
    SetSaveProblem(reason);
    if (m_bFailureReported)
        return;
    m_bFailureReported = true;
    emit problem(QStringLiteral("The device table could not be saved to %1:\r\n%2")
                     .arg(QDir::toNativeSeparators(m_strPath), reason));
}
