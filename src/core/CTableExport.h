#pragma once

#include "core/CRequestHistoryModel.h"
#include "core/CSetupListModel.h"

#include <QByteArray>
#include <QString>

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
    // Its fields are spreadsheet fields. The setup list's are not: its file is read back by
    // the import, which takes a field as written, and its texts are addresses and numbers.
    static bool ExportRequestHistory(const CRequestHistoryModel& history, const QString& path,
                                     QString* errorText = nullptr);

    // The text ExportSetupList writes, header and all.
    static QByteArray SetupListText(const CSetupListModel& list);
    // The same from a copy of the rows, as a thread away from the model writes it.
    static QByteArray SetupListText(const CSetupListModel::Contents& rows);

    static QByteArray RequestHistoryHeader();
    // One request as a CSV line with its CRLF; the same line the server prints headless.
    static QByteArray RequestHistoryLine(const CRequestHistoryModel::Row& row);
    // A field, quoted when it holds a comma, a quote or a line break.
    static QByteArray CsvField(const QString& text);
    // A field for a file a spreadsheet opens: as CsvField, except that a text beginning with
    // =, +, -, @, a tab or a carriage return, which a spreadsheet would take for a formula,
    // is quoted with an apostrophe in front ("'=1+2"), so it shows as the text it is.
    static QByteArray SpreadsheetField(const QString& text);
};
