#include "CHeadlessServer.h"

#include "core/CBindingsImport.h"
#include "core/CTableExport.h"
#include "core/CTarnwickModel.h"

#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {
// Lines are gathered while a burst of requests is taken in and written in one go when the
// event loop comes round, or sooner when this much has piled up. A reader sees each line
// at once, without one write per line slowing a storm down.
constexpr qsizetype kFlushBytes = 16 * 1024;
} // namespace

CHeadlessServer::CHeadlessServer(CTarnwickModel& model, int outFd, std::FILE* err, QObject* parent)
    : QObject(parent), m_model(model), m_nOutFd(outFd), m_pErr(err) {}

CHeadlessServer::~CHeadlessServer() {
    Flush();
}

bool CHeadlessServer::Start(const Options& options) {
    CBindingsImport import(m_model.setupList());
    const CBindingsImport::Outcome outcome = import.ImportFile(options.m_strBindingsPath);
    const QByteArray file = QFileInfo(options.m_strBindingsPath).fileName().toLocal8Bit();
    if (!outcome.m_bRead) {
        std::fprintf(m_pErr, "tarnwick: nothing imported from %s: %s\n", file.constData(),
                     outcome.m_strFileError.toLocal8Bit().constData());
        return false;
    }
    for (const QString& line : outcome.RefusalLines())
        std::fprintf(m_pErr, "tarnwick: %s: %s\n", file.constData(),
                     line.toLocal8Bit().constData());
    if (!outcome.m_ignoredColumns.isEmpty())
        std::fprintf(m_pErr, "tarnwick: %s: columns not used: %s\n", file.constData(),
                     outcome.m_ignoredColumns.join(QStringLiteral(", ")).toLocal8Bit().constData());
    std::fprintf(m_pErr, "tarnwick: %d bindings loaded, %d rows refused\n", outcome.m_nAdded,
                 outcome.RefusedCount());

    if (!ChooseInterface(options.m_strInterface))
        return false;

    QString reason;
    if (!m_model.OpenServerSocket(options.m_endpoints, &reason)) {
        std::fprintf(m_pErr, "tarnwick: cannot open UDP port %u: %s\n",
                     unsigned(options.m_endpoints.localPort), reason.toLocal8Bit().constData());
        return false;
    }
    connect(
        &m_model.requestHistory(), &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex&, int first, int last) { OnRequestRowsInserted(first, last); });
    m_model.SetDeviceOnly(options.m_bMakerOnly);
    m_model.SetRunning(true);
    std::fprintf(m_pErr, "tarnwick: answering requests on UDP port %u\n",
                 unsigned(m_model.serverSocket()->LocalPort()));
    std::fflush(m_pErr);
    return true;
}

bool CHeadlessServer::ChooseInterface(const QString& name) {
    const int count = m_model.ListAdapterNames();
    int position = 0;
    if (!name.isEmpty()) {
        position = m_model.adapters().AdapterPosition(name);
        if (position < 0) {
            std::fprintf(m_pErr, "tarnwick: no interface %s; this host has: %s\n",
                         name.toLocal8Bit().constData(),
                         m_model.adapters()
                             .AdapterNames()
                             .join(QStringLiteral(", "))
                             .toLocal8Bit()
                             .constData());
            return false;
        }
    } else if (count == 0) {
        std::fprintf(m_pErr, "tarnwick: this host has no network adapter; replies carry no "
                             "server address\n");
    }
    m_model.LoadAdapterParams(position);
    if (count > 0)
        std::fprintf(m_pErr, "tarnwick: serving with the parameters of %s\n",
                     m_model.adapters().AdapterNames()[position].toLocal8Bit().constData());
    return true;
}

void CHeadlessServer::Stop() {
    m_model.SetRunning(false);
    m_model.CloseServerSocket();
    Flush();
}

void CHeadlessServer::OnRequestRowsInserted(int first, int last) {
    const CRequestHistoryModel& history = m_model.requestHistory();
    for (int i = first; i <= last && i < history.count(); ++i) {
        QByteArray line = CTableExport::RequestHistoryLine(history.row(i));
        line.chop(2);             // the file's CRLF
        m_pending += line + '\n'; // a terminal's and a pipe's line end
    }
    if (m_pending.size() >= kFlushBytes) {
        Flush();
        return;
    }
    if (!m_bFlushQueued) {
        m_bFlushQueued = true;
        QMetaObject::invokeMethod(this, &CHeadlessServer::Flush, Qt::QueuedConnection);
    }
}

void CHeadlessServer::Flush() {
    m_bFlushQueued = false;
    qsizetype done = 0;
    while (!m_bOutputBroken && done < m_pending.size()) {
        const ssize_t n = ::write(m_nOutFd, m_pending.constData() + done, m_pending.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Nobody reads any more; serving goes on, the lines are dropped.
            m_bOutputBroken = true;
            break;
        }
        done += n;
    }
    m_pending.clear();
}
