#include "CBindingsImport.h"

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "core/BindingCheck.h"
#include "core/CCsvReader.h"
#include "core/CImportHandOver.h"
#include "core/CSetupListModel.h"
#include "wire/BootpMessage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Field { FieldMac, FieldIp, FieldMask, FieldGateway, FieldTransactionId, FieldCount };
const std::array<QString, FieldCount> kFieldNames = {
    QStringLiteral("mac"), QStringLiteral("ip"), QStringLiteral("mask"), QStringLiteral("gateway"),
    QStringLiteral("transaction_id")};
constexpr int kRequiredFields = FieldTransactionId; // all before it

// Where each known column sits in a row; -1 when the header does not name it.
struct Columns {
    std::array<int, FieldCount> m_at{-1, -1, -1, -1, -1};
    int m_nFieldCount = 0;
};

// A value as the reason quotes it: short enough for a message box line.
QString quoted(const QString& text) {
    constexpr qsizetype kShown = 40;
    QString out;
    out.reserve(std::min(text.size(), kShown) + 5);
    out += QLatin1Char('"');
    out += QStringView(text).left(kShown);
    if (text.size() > kShown)
        out += QLatin1String("...");
    out += QLatin1Char('"');
    return out;
}

QString problemText(CCsvReader::Problem problem) {
    switch (problem) {
    case CCsvReader::Problem::TooLong: {
        static const QString tooLong =
            QStringLiteral("longer than %1 bytes").arg(CCsvReader::kMaxRecordBytes);
        return tooLong;
    }
    case CCsvReader::Problem::BadQuoting:
        return QStringLiteral("broken quoting");
    case CCsvReader::Problem::Binary:
        return QStringLiteral("not text");
    case CCsvReader::Problem::None:
        break;
    }
    return {};
}

// Reads the header record; empty error means the columns were found.
QString readHeader(const CCsvReader::Record& header, Columns& columns, QStringList& ignored) {
    const QString missingHeader =
        QStringLiteral("line %1 is not a header naming the columns mac, ip, mask and gateway")
            .arg(header.m_nLine);
    if (header.m_problem == CCsvReader::Problem::TooLong)
        return missingHeader + QStringLiteral("\r\nheader too long (more than %1 bytes)")
                                   .arg(CCsvReader::kMaxRecordBytes);
    if (header.m_problem != CCsvReader::Problem::None)
        return missingHeader;
    columns.m_nFieldCount = int(header.m_fields.size());
    for (int i = 0; i < columns.m_nFieldCount; ++i) {
        const QString name = header.m_fields[i].trimmed().toLower();
        const auto known = std::find(kFieldNames.begin(), kFieldNames.end(), name);
        if (known == kFieldNames.end()) {
            ignored << header.m_fields[i].trimmed();
            continue;
        }
        int& at = columns.m_at[known - kFieldNames.begin()];
        if (at >= 0)
            return QStringLiteral("the header names the column %1 twice").arg(name);
        at = i;
    }
    QStringList missing;
    for (int f = 0; f < kRequiredFields; ++f)
        if (columns.m_at[f] < 0)
            missing << kFieldNames[f];
    if (missing.size() == kRequiredFields)
        return missingHeader;
    if (!missing.isEmpty())
        return QStringLiteral("the header lacks the column%1 %2")
            .arg(missing.size() > 1 ? QStringLiteral("s") : QString(),
                 missing.join(QStringLiteral(", ")));
    return {};
}

// An empty mask or gateway reads as 0.0.0.0, as an empty address field does in the window.
std::optional<Ipv4Address> addressOrZero(const QString& text) {
    if (text.isEmpty())
        return Ipv4Address();
    return Ipv4Address::Parse(text);
}

// A row refused for why(); the text is only made when the caller keeps it.
template <typename Why> bool refuse(QString* reason, Why why) {
    if (reason)
        *reason = why();
    return false;
}

// Turns one record into a table row, or says why it cannot be one (into reason, when given).
bool parseRow(const CCsvReader::Record& record, const Columns& columns,
              CBindingsImport::FileRows::Row& row, QString* reason) {
    if (record.m_problem != CCsvReader::Problem::None)
        return refuse(reason, [&] { return problemText(record.m_problem); });
    if (record.m_fields.size() != columns.m_nFieldCount)
        return refuse(reason, [&] {
            return QStringLiteral("%1 fields where the header has %2")
                .arg(record.m_fields.size())
                .arg(columns.m_nFieldCount);
        });
    auto field = [&](Field f) {
        return columns.m_at[f] < 0 ? QString() : record.m_fields[columns.m_at[f]].trimmed();
    };

    const QString mac = field(FieldMac);
    const auto macAddress = MacAddress::Parse(mac);
    if (!macAddress)
        return refuse(
            reason, [&] { return QStringLiteral("MAC %1 is in no known form").arg(quoted(mac)); });
    const QString ip = field(FieldIp);
    const auto ipAddress = Ipv4Address::Parse(ip);
    if (!ipAddress)
        return refuse(reason, [&] {
            return QStringLiteral("IP %1 is not a dotted decimal address").arg(quoted(ip));
        });
    if (ipAddress->isZero())
        return refuse(reason, [] { return QStringLiteral("IP 0.0.0.0 cannot be handed out"); });
    const QString mask = field(FieldMask);
    const auto maskAddress = addressOrZero(mask);
    if (!maskAddress)
        return refuse(reason, [&] {
            return QStringLiteral("subnet mask %1 is not a dotted decimal address")
                .arg(quoted(mask));
        });
    const QString gateway = field(FieldGateway);
    const auto gatewayAddress = addressOrZero(gateway);
    if (!gatewayAddress)
        return refuse(reason, [&] {
            return QStringLiteral("gateway %1 is not a dotted decimal address")
                .arg(quoted(gateway));
        });

    // A table exported earlier carries each row's transaction ID; keep it across the trip.
    row.m_nTransactionId = bootp::kFixedTransactionId;
    if (const QString id = field(FieldTransactionId); !id.isEmpty()) {
        bool ok = false;
        const qulonglong value = id.toULongLong(&ok);
        if (!ok || value > 0xFFFFFFFFull || !id.front().isDigit())
            return refuse(reason, [&] {
                return QStringLiteral("transaction ID %1 is not a number from 0 to 4294967295")
                    .arg(quoted(id));
            });
        row.m_nTransactionId = std::uint32_t(value);
    }
    row.m_entry = {*macAddress, *ipAddress, *maskAddress, *gatewayAddress};
    return true;
}

// Reads the header and checks every row on its own. Touches no table.
CBindingsImport::FileRows readBytes(QByteArrayView data, CBindingsImport::Doubts doubts) {
    CBindingsImport::FileRows file;
    CCsvReader reader(data);
    CCsvReader::Record record;
    if (!reader.Next(record)) {
        file.m_strError = QStringLiteral("it holds no header line and no bindings");
        return file;
    }
    Columns columns;
    if (QString error = readHeader(record, columns, file.m_ignoredColumns); !error.isEmpty()) {
        file.m_strError = error;
        file.m_ignoredColumns.clear();
        return file;
    }
    file.m_bRead = true;
    while (reader.Next(record)) {
        const bool listed = file.m_refused.size() < std::size_t(CBindingsImport::kMaxKeptRefusals);
        CBindingsImport::FileRows::Row row;
        QString reason;
        if (parseRow(record, columns, row, listed ? &reason : nullptr)) {
            row.m_nLine = record.m_nLine;
            const SetupEntry& entry = row.m_entry;
            const QStringList findings = bindingcheck::Findings(entry.m_ip, entry.m_mask.address(),
                                                                entry.m_gateway.address());
            if (!findings.isEmpty()) {
                if (doubts == CBindingsImport::Doubts::Refuse) {
                    ++file.m_nRefusedForDoubt;
                    if (listed)
                        file.m_refused.push_back(
                            {record.m_nLine, bindingcheck::FindingsReason(findings)});
                    else
                        ++file.m_nRefusedUnlisted;
                    continue;
                }
                row.m_strDoubt = bindingcheck::FindingsReason(findings);
            }
            file.m_rows.push_back(std::move(row));
        } else if (listed) {
            file.m_refused.push_back({record.m_nLine, reason});
        } else {
            ++file.m_nRefusedUnlisted;
        }
    }
    return file;
}

// What a path that is not a regular file names, for the reason.
QString kindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a file");
}

// Opens a regular file without waiting: opening a FIFO for reading waits for a writer,
// unless it is opened non-blocking, and then it is refused before any read.
bool openRegularFile(QFile& in, const QString& path, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("the file cannot be read (%1)")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("it is %1, not a regular file").arg(kindOf(st.st_mode));
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = QStringLiteral("the file cannot be read (%1)").arg(in.errorString());
        ::close(fd);
        return false;
    }
    return true;
}

// Reads in pieces up to one byte past the bound, so that a device file or a pipe without an
// end cannot keep the import reading for ever, and a small file costs a small buffer.
CBindingsImport::FileRows readFile(const QString& path, qint64 limit, bool regularOnly,
                                   CBindingsImport::Doubts doubts) {
    CBindingsImport::FileRows file;
    QFile in(path);
    if (regularOnly) {
        if (!openRegularFile(in, path, &file.m_strError))
            return file;
    } else if (!in.open(QIODevice::ReadOnly)) {
        file.m_strError = QStringLiteral("the file cannot be read (%1)").arg(in.errorString());
        return file;
    }
    QByteArray data;
    while (data.size() <= limit) {
        const qsizetype had = data.size();
        data.resize(had + CBindingsImport::kReadPieceBytes);
        const qint64 got = in.read(data.data() + had, CBindingsImport::kReadPieceBytes);
        data.resize(had + qsizetype(std::max<qint64>(got, 0)));
        if (got <= 0)
            break;
    }
    if (data.size() > limit) {
        file.m_strError =
            QStringLiteral("it is larger than %1 MB, more than any bindings file").arg(limit >> 20);
        return file;
    }
    if (in.error() != QFileDevice::NoError) {
        file.m_strError = QStringLiteral("the file cannot be read (%1)").arg(in.errorString());
        return file;
    }
    return readBytes(data, doubts);
}

// Runs work on a thread of its own while this thread's event loop delivers everything but
// the operator's input: the server answers and the window paints while a large file is
// read. Nothing the operator does can change the table meanwhile. Before the event
// loop runs (a load at start-up) there is nothing to answer yet, and nothing may run before
// the program is ready (a termination signal's handler, say): the work runs right here.
bool eventsFlow() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread() &&
           QThread::currentThread()->loopLevel() > 0;
}

template <typename Work> void runWhileEventsFlow(Work work) {
    if (!eventsFlow()) {
        work();
        return;
    }
    const std::unique_ptr<QThread> worker(QThread::create(work));
    QEventLoop wait;
    QObject::connect(worker.get(), &QThread::finished, &wait, &QEventLoop::quit);
    worker->start();
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
}

// "line 7: IP 192.168.0.20 already bound to 00-1A-2B-3C-4D-5E"
QString refusalLine(const CBindingsImport::Refusal& refusal) {
    return QStringLiteral("line ") + QString::number(refusal.m_nLine) + QStringLiteral(": ") +
           refusal.m_strReason;
}

} // namespace

QStringList CBindingsImport::Outcome::RefusalLines() const {
    QStringList lines;
    lines.reserve(qsizetype(m_refused.size()) + 1);
    for (const Refusal& r : m_refused)
        lines << refusalLine(r);
    if (m_nRefusedUnlisted > 0)
        lines << QStringLiteral("... and %1 more.").arg(m_nRefusedUnlisted);
    return lines;
}

QStringList CBindingsImport::Outcome::DoubtLines() const {
    QStringList lines;
    for (const Refusal& r : m_doubtful)
        lines << refusalLine(r);
    if (m_nDoubtfulUnlisted > 0)
        lines << QStringLiteral("... and %1 more.").arg(m_nDoubtfulUnlisted);
    return lines;
}

namespace {
// "\r\n3 rows refused:" and up to maxListed of the lines, then "... and 2 more.".
QString listedPart(const QString& heading, int count,
                   const std::vector<CBindingsImport::Refusal>& kept, int maxListed) {
    QString text = QStringLiteral("\r\n%1 row%2 %3:")
                       .arg(count)
                       .arg(count == 1 ? QString() : QStringLiteral("s"), heading);
    if (maxListed <= 0)
        return text;
    int listed = 0;
    for (; listed < int(kept.size()) && listed < maxListed; ++listed) {
        text += QStringLiteral("\r\n");
        text += refusalLine(kept[listed]);
    }
    if (count > listed)
        text += QStringLiteral("\r\n... and %1 more.").arg(count - listed);
    return text;
}
} // namespace

QString CBindingsImport::Outcome::SummaryText(const QString& fileName, int maxListed) const {
    if (!m_bRead)
        return QStringLiteral("Nothing imported from %1:\r\n%2.").arg(fileName, m_strFileError);
    QString text = QStringLiteral("%1 binding%2 imported from %3.")
                       .arg(m_nAdded)
                       .arg(m_nAdded == 1 ? QString() : QStringLiteral("s"))
                       .arg(fileName);
    if (!m_ignoredColumns.isEmpty())
        text += QStringLiteral("\r\nColumns not used: %1.").arg(m_ignoredColumns.join(", "));
    if (!m_strStopped.isEmpty())
        text +=
            QStringLiteral("\r\nThe import stopped: %1; %2 of the file's rows %3 not looked at.")
                .arg(m_strStopped)
                .arg(m_nNotLookedAt)
                .arg(m_nNotLookedAt == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    if (const int refused = RefusedCount(); refused > 0)
        text += listedPart(QStringLiteral("refused"), refused, m_refused, maxListed);
    if (const int doubtful = DoubtfulCount(); doubtful > 0)
        text += listedPart(QStringLiteral("taken with a doubt"), doubtful, m_doubtful, maxListed);
    return text;
}

CBindingsImport::Outcome CBindingsImport::ImportFile(const QString& path) {
    FileRows file;
    const qint64 limit = m_rule == Rule::SavedTable ? kMaxKeptFileBytes : kMaxFileBytes;
    runWhileEventsFlow([&] { file = readFile(path, limit, m_bRegularFilesOnly, m_doubts); });
    return HandOver(file);
}

CBindingsImport::Outcome CBindingsImport::ImportBytes(QByteArrayView data) {
    return HandOverAtOnce(readBytes(data, m_doubts));
}

CBindingsImport::Outcome CBindingsImport::HandOverAtOnce(const FileRows& file) {
    CImportHandOver handOver(m_list, m_rule, file);
    handOver.Step(std::numeric_limits<int>::max(), -1);
    return handOver.Finish();
}

CBindingsImport::Outcome CBindingsImport::HandOver(const FileRows& file) {
    if (!eventsFlow())
        return HandOverAtOnce(file);
    CImportHandOver handOver(m_list, m_rule, file);
    m_list.ReserveRows(int(std::min<qint64>(CSetupListModel::kMaxRows,
                                            qint64(m_list.count()) + qint64(file.m_rows.size()))));
    m_list.BeginImport();
    // One slice now, then one per turn; the operator's input waits, as it did while the file
    // was read, so nothing the operator does runs in the middle of an import.
    const QPointer<CSetupListModel> list(&m_list);
    QEventLoop wait;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, &wait, [&] {
        if (list && !handOver.Done() && handOver.Step(m_nSliceRows, kSliceMs * 1000000LL))
            return;
        turns.stop();
        wait.quit();
    });
    QObject::connect(&m_list, &QObject::destroyed, &wait, [&] {
        turns.stop();
        wait.quit();
    });
    if (handOver.Step(m_nSliceRows, kSliceMs * 1000000LL)) {
        turns.start();
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    Outcome outcome;
    if (!list) {
        // The table went away with the window: there is nothing left to hand the rows to.
        outcome = handOver.Finish();
        outcome.m_strStopped = QStringLiteral("the device table was closed");
        return outcome;
    }
    // The loop was told to end early (the program is quitting): the rest go in at once, so
    // the table, and the file kept from it, hold the whole import.
    handOver.Step(std::numeric_limits<int>::max(), -1);
    m_list.EndImport();
    return handOver.Finish();
}
