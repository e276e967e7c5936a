#include "CTableExport.h"

#include "core/AtomicFile.h"
#include "core/CSetupListModel.h"

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

QByteArray csvLine(std::initializer_list<QString> fields,
                   QByteArray (*field)(const QString&) = &CTableExport::CsvField) {
    QByteArray line;
    bool first = true;
    for (const QString& text : fields) {
        if (!first)
            line += ',';
        line += field(text);
        first = false;
    }
    return line + kLineEnd;
}

// The setup list's file from the model or from a copy of its rows.
template <typename Rows> QByteArray setupListText(const Rows& rows) {
    QByteArray text = QByteArrayLiteral("mac,ip,mask,gateway,transaction_id") + kLineEnd;
    // The texts the table shows: a blank mask or gateway is an empty field.
    using L = CSetupListModel;
    for (int i = 0; i < rows.count(); ++i)
        text += csvLine({rows.text(i, L::ColMac), rows.text(i, L::ColIp), rows.text(i, L::ColMask),
                         rows.text(i, L::ColGateway), rows.text(i, L::ColTransactionId)});
    return text;
}

} // namespace

QByteArray CTableExport::CsvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') &&
        !bytes.contains('\r'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

QByteArray CTableExport::SpreadsheetField(const QString& text) {
    static const QString kFormulaStart = QStringLiteral("=+-@\t\r");
    if (text.isEmpty() || !kFormulaStart.contains(text.front()))
        return CsvField(text);
    QByteArray bytes = (QLatin1Char('\'') + text).toUtf8();
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

QByteArray CTableExport::SetupListText(const CSetupListModel& list) {
    return setupListText(list);
}

QByteArray CTableExport::SetupListText(const CSetupListModel::Contents& rows) {
    return setupListText(rows);
}

bool CTableExport::ExportSetupList(const CSetupListModel& list, const QString& path,
                                   QString* errorText) {
    return AtomicFile::Write(path, SetupListText(list), errorText);
}

QByteArray CTableExport::RequestHistoryHeader() {
    return QByteArrayLiteral("time,mac,ip,transaction_id,maker,message,answer") + kLineEnd;
}

QByteArray CTableExport::RequestHistoryLine(const CRequestHistoryModel::Row& row) {
    using H = CRequestHistoryModel;
    const bool maker = row.m_nImage == H::ImageMakerDevice;
    return csvLine({H::Text(row, H::ColTime), H::Text(row, H::ColMac), H::Text(row, H::ColIp),
                    H::Text(row, H::ColTransactionId),
                    maker ? QStringLiteral("yes") : QStringLiteral("no"),
                    H::Text(row, H::ColMessage), H::Text(row, H::ColAnswer)},
                   &CTableExport::SpreadsheetField);
}

bool CTableExport::ExportRequestHistory(const CRequestHistoryModel& history, const QString& path,
                                        QString* errorText) {
    QByteArray text = RequestHistoryHeader();
    for (int i = 0; i < history.count(); ++i)
        text += RequestHistoryLine(history.row(i));
    return AtomicFile::Write(path, text, errorText);
}
