/*
 * Serves bound devices from a command line run: the bindings file is read into the model's list,
 * one adapter's parameters are loaded, and the server socket is opened, each step giving up the
 * start when it fails. Only then is the request history watched and the model set running. From
 * there each row the history gains goes out as one text line through the non-blocking output,
 * while reports take their own stream. Stopping ends the requests first and empties the output
 * last.
 */
#include "CHeadlessServer.h"

#include "common/TerminalText.h"
#include "core/CBindingsImport.h"
#include "core/CTableExport.h"
#include "core/CTarnwickModel.h"

#include <QFileInfo>

#include <algorithm>

CHeadlessServer::CHeadlessServer(CTarnwickModel& model, int outFd, std::FILE* err, QObject* parent)
    : QObject(parent), m_model(model), m_pErr(err), m_output(outFd, err) {}

CHeadlessServer::~CHeadlessServer() = default;

void CHeadlessServer::Report(const QString& text) {
    // Whole lines are escaped: what the program adds holds no control character, and the
    // file name, the file's fields and the system's reasons are all passed through.
    std::fprintf(m_pErr, "tarnwick: %s\n", terminaltext::Escaped(text).toLocal8Bit().constData());
}

bool CHeadlessServer::Start(const Options& options) {
    CBindingsImport import(m_model.setupList());
    import.SetDoubtfulRows(options.m_bAcceptWarnings ? CBindingsImport::Doubts::Take
                                                     : CBindingsImport::Doubts::Refuse);
    const CBindingsImport::Outcome outcome = import.ImportFile(options.m_strBindingsPath);
    const QString file = QFileInfo(options.m_strBindingsPath).fileName();
    // Only a file that cannot be used at all ends the start. Refused rows are reported one by one,
    // and the server goes on with whatever was added, even if that is nothing.
    if (!outcome.m_bRead) {
        Report(QStringLiteral("nothing imported from %1: %2").arg(file, outcome.m_strFileError));
        return false;
    }
    for (const QString& line : outcome.RefusalLines())
        Report(QStringLiteral("%1: %2").arg(file, line));
    if (outcome.m_nRefusedForDoubt > 0)
        Report(QStringLiteral("%1: %2 row%3 refused for a doubt only; --accept-warnings takes them")
                   .arg(file)
                   .arg(outcome.m_nRefusedForDoubt)
                   .arg(outcome.m_nRefusedForDoubt == 1 ? QString() : QStringLiteral("s")));
    for (const QString& line : outcome.DoubtLines())
        Report(QStringLiteral("%1: taken with a doubt: %2").arg(file, line));
    if (!outcome.m_ignoredColumns.isEmpty())
        Report(QStringLiteral("%1: columns not used: %2")
                   .arg(file, outcome.m_ignoredColumns.join(QStringLiteral(", "))));
    Report(QStringLiteral("%1 bindings loaded, %2 rows refused")
               .arg(outcome.m_nAdded)
               .arg(outcome.RefusedCount()));

    if (!ChooseInterface(options.m_strInterface))
        return false;

    QString reason;
    if (!m_model.OpenServerSocket(options.m_endpoints, &reason)) {
        Report(QStringLiteral("cannot open UDP port %1: %2")
                   .arg(options.m_endpoints.localPort)
                   .arg(reason));
        return false;
    }
    // Connected before SetRunning, so that the first request recorded already becomes a line. The
    // receiver is this, so the connection ends with the server object.
    connect(
        &m_model.requestHistory(), &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex&, int first, int last) { OnRequestRowsInserted(first, last); });
    // The filter and the reply options are in place before the model runs, so no request is
    // answered under other settings.
    m_model.SetDeviceOnly(options.m_bMakerOnly);
    m_model.SetReplyOptions(options.m_replies);
    m_model.SetRunning(true);
    Report(QStringLiteral("answering requests on UDP port %1")
               .arg(m_model.serverSocket()->LocalPort()));
    std::fflush(m_pErr);
    return true;
}

bool CHeadlessServer::ChooseInterface(const QString& name) {
    // The names are listed before one is looked up. Position 0, the first adapter, stands when no
    // name was given.
    const int count = m_model.ListAdapterNames();
    int position = 0;
    if (!name.isEmpty()) {
        position = m_model.adapters().AdapterPosition(name);
        if (position < 0) {
            Report(QStringLiteral("no interface %1; this host has: %2")
                       .arg(name, m_model.adapters().AdapterNames().join(QStringLiteral(", "))));
            return false;
        }
    } else if (count == 0) {
        Report(QStringLiteral("this host has no network adapter; replies carry no server address"));
    }
    m_model.LoadAdapterParams(position);
    // With no adapter the position is still 0, and indexing the empty list of names would run past
    // its end.
    if (count > 0)
        Report(QStringLiteral("serving with the parameters of %1")
                   .arg(m_model.adapters().AdapterNames()[position]));
    return true;
}

void CHeadlessServer::Stop() {
    // Finish comes last, as it counts what the output does not take as dropped; a line appended
    // after it would wait for the event loop again.
    m_model.SetRunning(false);
    m_model.CloseServerSocket();
    m_output.Finish();
}

void CHeadlessServer::OnRequestRowsInserted(int first, int last) {
    const CRequestHistoryModel& history = m_model.requestHistory();
    for (int i = first; i <= last && i < history.count(); ++i) {
        QByteArray line = CTableExport::RequestHistoryLine(history.row(i));
        // Cut before the check below: CR and LF lie under 0x20, so with them no line would count
        // as plain, and the escaping would take them for content.
        line.chop(2); // the file's CRLF
        // A line of printable ASCII throughout (nearly every one) has nothing to escape and
        // goes out as it is, without a round trip through a QString.
        const bool plain =
            std::all_of(line.cbegin(), line.cend(), [](char c) { return c >= 0x20 && c < 0x7F; });
        if (!plain)
            line = terminaltext::Escaped(QString::fromUtf8(line)).toUtf8();
        // A terminal's and a pipe's line end.
        line += '\n';
        m_output.Append(line);
    }
}
