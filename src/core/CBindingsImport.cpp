#include "CBindingsImport.h"

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "core/CCsvReader.h"
#include "core/CSetupListModel.h"
#include "wire/BootpMessage.h"

#include <QFile>
#include <QHash>

#include <array>
#include <optional>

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
    constexpr int kShown = 40;
    return QLatin1Char('"') +
           (text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text) +
           QLatin1Char('"');
}

QString problemText(CCsvReader::Problem problem) {
    switch (problem) {
    case CCsvReader::Problem::TooLong:
        return QStringLiteral("longer than %1 bytes").arg(CCsvReader::kMaxRecordBytes);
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

// Turns one record into a table entry, or says why it cannot be one.
QString parseRow(const CCsvReader::Record& record, const Columns& columns, SetupEntry& entry,
                 QString& transactionId) {
    if (record.m_problem != CCsvReader::Problem::None)
        return problemText(record.m_problem);
    if (record.m_fields.size() != columns.m_nFieldCount)
        return QStringLiteral("%1 fields where the header has %2")
            .arg(record.m_fields.size())
            .arg(columns.m_nFieldCount);
    auto field = [&](Field f) {
        return columns.m_at[f] < 0 ? QString() : record.m_fields[columns.m_at[f]].trimmed();
    };

    const QString mac = field(FieldMac);
    const auto macAddress = MacAddress::Parse(mac);
    if (!macAddress)
        return QStringLiteral("MAC %1 is in no known form").arg(quoted(mac));
    const QString ip = field(FieldIp);
    const auto ipAddress = Ipv4Address::Parse(ip);
    if (!ipAddress)
        return QStringLiteral("IP %1 is not a dotted decimal address").arg(quoted(ip));
    if (ipAddress->isZero())
        return QStringLiteral("IP 0.0.0.0 cannot be handed out");
    const QString mask = field(FieldMask);
    const auto maskAddress = addressOrZero(mask);
    if (!maskAddress)
        return QStringLiteral("subnet mask %1 is not a dotted decimal address").arg(quoted(mask));
    const QString gateway = field(FieldGateway);
    const auto gatewayAddress = addressOrZero(gateway);
    if (!gatewayAddress)
        return QStringLiteral("gateway %1 is not a dotted decimal address").arg(quoted(gateway));

    // A table exported earlier carries each row's transaction ID; keep it across the trip.
    transactionId = QString::fromLatin1(bootp::kFixedTransactionId);
    if (const QString id = field(FieldTransactionId); !id.isEmpty()) {
        bool ok = false;
        const qulonglong value = id.toULongLong(&ok);
        if (!ok || value > 0xFFFFFFFFull || !id.front().isDigit())
            return QStringLiteral("transaction ID %1 is not a number from 0 to 4294967295")
                .arg(quoted(id));
        transactionId = QString::number(value);
    }
    // The table holds the one text form of each, so a bound row matches a request's MAC.
    entry = {macAddress->toText(), ipAddress->toText(), maskAddress->toText(),
             gatewayAddress->toText()};
    return {};
}

} // namespace

QStringList CBindingsImport::Outcome::RefusalLines() const {
    QStringList lines;
    for (const Refusal& r : m_refused)
        lines << QStringLiteral("line %1: %2").arg(r.m_nLine).arg(r.m_strReason);
    return lines;
}

QString CBindingsImport::Outcome::SummaryText(const QString& fileName, int maxListed) const {
    if (!m_bRead)
        return QStringLiteral("Nothing imported from %1:\r\n%2.").arg(fileName, m_strFileError);
    QString text = QStringLiteral("%1 binding%2 imported from %3.")
                       .arg(m_nAdded)
                       .arg(m_nAdded == 1 ? QString() : QStringLiteral("s"))
                       .arg(fileName);
    if (!m_ignoredColumns.isEmpty())
        text += QStringLiteral("\r\nColumns not used: %1.").arg(m_ignoredColumns.join(", "));
    if (m_refused.empty())
        return text;
    text += QStringLiteral("\r\n%1 row%2 refused:")
                .arg(m_refused.size())
                .arg(m_refused.size() == 1 ? QString() : QStringLiteral("s"));
    if (maxListed <= 0)
        return text;
    const QStringList lines = RefusalLines();
    for (int i = 0; i < lines.size() && i < maxListed; ++i)
        text += QStringLiteral("\r\n") + lines[i];
    if (lines.size() > maxListed)
        text += QStringLiteral("\r\n... and %1 more.").arg(lines.size() - maxListed);
    return text;
}

CBindingsImport::Outcome CBindingsImport::ImportFile(const QString& path) {
    Outcome outcome;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.m_strFileError =
            QStringLiteral("the file cannot be read (%1)").arg(file.errorString());
        return outcome;
    }
    // Read in pieces up to one byte past the bound, so that a device file or a pipe without
    // an end cannot keep the import reading for ever, and a small file costs a small buffer.
    QByteArray data;
    char piece[64 * 1024];
    while (data.size() <= kMaxFileBytes) {
        const qint64 got = file.read(piece, qint64(sizeof piece));
        if (got <= 0)
            break;
        data.append(piece, qsizetype(got));
    }
    if (data.size() > kMaxFileBytes) {
        outcome.m_strFileError =
            QStringLiteral("it is larger than %1 MB, more than any bindings file")
                .arg(kMaxFileBytes >> 20);
        return outcome;
    }
    if (file.error() != QFileDevice::NoError) {
        outcome.m_strFileError =
            QStringLiteral("the file cannot be read (%1)").arg(file.errorString());
        return outcome;
    }
    return ImportBytes(data);
}

CBindingsImport::Outcome CBindingsImport::ImportBytes(QByteArrayView data) {
    Outcome outcome;
    CCsvReader reader(data);
    CCsvReader::Record record;
    if (!reader.Next(record)) {
        outcome.m_strFileError = QStringLiteral("it holds no header line and no bindings");
        return outcome;
    }
    Columns columns;
    if (QString error = readHeader(record, columns, outcome.m_ignoredColumns); !error.isEmpty()) {
        outcome.m_strFileError = error;
        outcome.m_ignoredColumns.clear();
        return outcome;
    }
    outcome.m_bRead = true;

    QHash<int, int> lineOfRow; // rows this import added, by the file line they came from
    auto holder = [&](int row, const QString& boundTo) {
        const auto it = lineOfRow.constFind(row);
        return it != lineOfRow.constEnd() ? QStringLiteral("repeats line %1").arg(*it)
                                          : QStringLiteral("already bound to %1").arg(boundTo);
    };
    while (reader.Next(record)) {
        SetupEntry entry;
        QString transactionId;
        QString reason = parseRow(record, columns, entry, transactionId);
        if (reason.isEmpty()) {
            CSetupListModel::Conflict conflict = m_list.FindConflict(entry.m_strMac, entry.m_strIp);
            if (m_rule == Rule::SavedTable && !conflict.IpTaken())
                conflict.m_nMacRow = -1;
            if (conflict.IpTaken() && conflict.m_nIpRow == conflict.m_nMacRow) {
                const int row = conflict.m_nIpRow;
                reason = lineOfRow.contains(row)
                             ? QStringLiteral("repeats line %1").arg(lineOfRow[row])
                             : QStringLiteral("%1 is already bound to %2")
                                   .arg(entry.m_strMac, entry.m_strIp);
            } else {
                QStringList parts;
                if (conflict.IpTaken())
                    parts << QStringLiteral("IP %1 %2")
                                 .arg(entry.m_strIp, holder(conflict.m_nIpRow,
                                                            m_list.text(conflict.m_nIpRow,
                                                                        CSetupListModel::ColMac)));
                if (conflict.MacTaken())
                    parts << QStringLiteral("MAC %1 %2")
                                 .arg(entry.m_strMac, holder(conflict.m_nMacRow,
                                                             m_list.text(conflict.m_nMacRow,
                                                                         CSetupListModel::ColIp)));
                reason = parts.join(QStringLiteral("; "));
            }
        }
        if (!reason.isEmpty()) {
            outcome.m_refused.push_back({record.m_nLine, reason});
            continue;
        }
        lineOfRow.insert(m_list.count(), record.m_nLine);
        m_list.AppendSetupRow(entry, transactionId);
        ++outcome.m_nAdded;
    }
    return outcome;
}
