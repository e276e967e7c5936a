#include "CTableExport.h"

#include "core/AtomicFile.h"
#include "core/CSetupListModel.h"

#include <charconv>

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

QByteArray csvLine(std::initializer_list<QString> fields) {
    QByteArray line;
    bool first = true;
    for (const QString& text : fields) {
        if (!first)
            line += ',';
        line += CTableExport::CsvField(text);
        first = false;
    }
    return line + kLineEnd;
}

// A text that SpreadsheetField writes as it stands: printable ASCII with nothing to quote and
// no formula's first character.
bool isPlainSpreadsheetField(QStringView text) {
    if (!text.isEmpty()) {
        const char16_t first = text.front().unicode();
        if (first == '=' || first == '+' || first == '-' || first == '@')
            return false;
    }
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20 || c >= 0x7F || c == ',' || c == '"')
            return false;
    }
    return true;
}

// SpreadsheetField(text) appended to line; a plain text (nearly every one) is copied
// character by character, without a UTF-8 copy of its own.
void appendSpreadsheetField(QByteArray& line, const QString& text) {
    if (!isPlainSpreadsheetField(text)) {
        line += CTableExport::SpreadsheetField(text);
        return;
    }
    const qsizetype at = line.size();
    line.resize(at + text.size());
    char* out = line.data() + at;
    for (QChar ch : text)
        *out++ = char(ch.unicode());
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

// The row's texts as CRequestHistoryModel::Text has them, each as SpreadsheetField writes it.
// The headless server writes a line per request, so the line is made in one buffer: the MAC,
// the address and the transaction ID (hex digits, digits and separators, never quoted) are
// written straight from their values.
QByteArray CTableExport::RequestHistoryLine(const CRequestHistoryModel::Row& row) {
    QByteArray line;
    line.reserve(128);
    appendSpreadsheetField(line, row.m_strTime);
    char value[24];
    row.m_mac.WriteText(value);
    line += ',';
    line.append(value, MacAddress::kTextLength);
    line += ',';
    if (row.m_ip)
        line.append(value, row.m_ip->WriteText(value));
    line += ',';
    const char* end = std::to_chars(value, value + sizeof value, row.m_nTransactionId).ptr;
    line.append(value, end - value);
    line += row.m_nImage == CRequestHistoryModel::ImageMakerDevice ? ",yes," : ",no,";
    appendSpreadsheetField(line, row.m_strMessage);
    line += ',';
    appendSpreadsheetField(line, row.m_strAnswer);
    line += kLineEnd;
    return line;
}

bool CTableExport::ExportRequestHistory(const CRequestHistoryModel& history, const QString& path,
                                        QString* errorText) {
    QByteArray text = RequestHistoryHeader();
    for (int i = 0; i < history.count(); ++i)
        text += RequestHistoryLine(history.row(i));
    return AtomicFile::Write(path, text, errorText);
}
