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
    QByteArray text = QByteArrayLiteral("mac,ip,mask,gateway,transaction_id") + kLineEnd;
    for (int i = 0; i < list.count(); ++i) {
        const CSetupListModel::Row& row = list.row(i);
        text += csvLine({row[CSetupListModel::ColMac], row[CSetupListModel::ColIp],
                         row[CSetupListModel::ColMask], row[CSetupListModel::ColGateway],
                         row[CSetupListModel::ColTransactionId]});
    }
    return text;
}

bool CTableExport::ExportSetupList(const CSetupListModel& list, const QString& path,
                                   QString* errorText) {
    return AtomicFile::Write(path, SetupListText(list), errorText);
}

QByteArray CTableExport::RequestHistoryHeader() {
    return QByteArrayLiteral("time,mac,ip,transaction_id,maker,message,answer") + kLineEnd;
}

QByteArray CTableExport::RequestHistoryLine(const CRequestHistoryModel::Row& row) {
    const bool maker = row.m_nImage == CRequestHistoryModel::ImageMakerDevice;
    return csvLine({row.m_strTime, row.m_strMac, row.m_strIp, row.m_strTransactionId,
                    maker ? QStringLiteral("yes") : QStringLiteral("no"), row.m_strMessage,
                    row.m_strAnswer},
                   &CTableExport::SpreadsheetField);
}

bool CTableExport::ExportRequestHistory(const CRequestHistoryModel& history, const QString& path,
                                        QString* errorText) {
    QByteArray text = RequestHistoryHeader();
    for (int i = 0; i < history.count(); ++i)
        text += RequestHistoryLine(history.row(i));
    return AtomicFile::Write(path, text, errorText);
}
