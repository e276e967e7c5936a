#pragma once

#include "core/CRequestHistoryModel.h"

#include <QByteArray>
#include <QString>

class CSetupListModel;

// Writes the two tables as CSV (RFC 4180: CRLF line ends, fields quoted where needed), through
// AtomicFile: a crash or a full disk never leaves half a table, and a failed export keeps the
// old file.
class CTableExport {
public:
    // Header mac,ip,mask,gateway,transaction_id; the file reads back through the import.
    static bool ExportSetupList(const CSetupListModel& list, const QString& path,
                                QString* errorText = nullptr);
    // Header time,mac,ip,transaction_id,maker,message,answer; maker is "yes" for the maker's
    // device, message the kind of request (BOOTP, DISCOVER, ...), answer what was sent back.
    static bool ExportRequestHistory(const CRequestHistoryModel& history, const QString& path,
                                     QString* errorText = nullptr);

    // The text ExportSetupList writes, header and all.
    static QByteArray SetupListText(const CSetupListModel& list);

    static QByteArray RequestHistoryHeader();
    // One request as a CSV line with its CRLF; the same line the server prints headless.
    static QByteArray RequestHistoryLine(const CRequestHistoryModel::Row& row);
    // A field, quoted when it holds a comma, a quote or a line break.
    static QByteArray CsvField(const QString& text);
};
