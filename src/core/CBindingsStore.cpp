#include "CBindingsStore.h"

#include "core/CBindingsImport.h"
#include "core/CSetupListModel.h"
#include "core/CTableExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

CBindingsStore::CBindingsStore(CSetupListModel& list, QString path, QObject* parent)
    : QObject(parent), m_list(list), m_strPath(std::move(path)) {
    connect(&m_list, &QAbstractItemModel::rowsInserted, this, &CBindingsStore::OnTableChanged);
    connect(&m_list, &QAbstractItemModel::rowsRemoved, this, &CBindingsStore::OnTableChanged);
    connect(&m_list, &QAbstractItemModel::dataChanged, this, &CBindingsStore::OnTableChanged);
    connect(&m_list, &QAbstractItemModel::modelReset, this, &CBindingsStore::OnTableChanged);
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
    const CBindingsImport::Outcome outcome =
        CBindingsImport(m_list, CBindingsImport::Rule::SavedTable).ImportFile(m_strPath);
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

void CBindingsStore::OnTableChanged() {
    if (m_bLoading || m_bWritePending)
        return;
    m_bWritePending = true;
    QMetaObject::invokeMethod(this, &CBindingsStore::WriteIfPending, Qt::QueuedConnection);
}

void CBindingsStore::WriteIfPending() {
    if (m_bWritePending)
        Write();
}

bool CBindingsStore::Flush() {
    return Unsaved() ? Write() : true;
}

bool CBindingsStore::Write() {
    m_bWritePending = false;
    const QFileInfo info(m_strPath);
    if (!QDir().mkpath(info.absolutePath())) {
        ReportWriteFailure(QStringLiteral("the folder %1 cannot be made")
                               .arg(QDir::toNativeSeparators(info.absolutePath())));
        return false;
    }
    QString error;
    if (m_bKeepFileAside && !MoveUnreadableFileAside(&error)) {
        ReportWriteFailure(error);
        return false;
    }
    if (!CTableExport::ExportSetupList(m_list, m_strPath, &error)) {
        ReportWriteFailure(error);
        return false;
    }
    m_bWriteFailed = false;
    m_bFailureReported = false;
    emit saved();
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

void CBindingsStore::ReportWriteFailure(const QString& reason) {
    m_bWriteFailed = true;
    if (m_bFailureReported)
        return;
    m_bFailureReported = true;
    emit problem(QStringLiteral("The device table could not be saved to %1:\r\n%2")
                     .arg(QDir::toNativeSeparators(m_strPath), reason));
}
