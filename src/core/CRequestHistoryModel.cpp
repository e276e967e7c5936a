#include "CRequestHistoryModel.h"

#include "core/TableHeaders.h"

namespace {
const char* const kHeaders[CRequestHistoryModel::ColumnCount] = {
    "Type", "Time", "Ethernet Address(MAC)", "IP Address", "Transaction ID", "Message", "Answer"};
}

CRequestHistoryModel::CRequestHistoryModel(QObject* parent) : QAbstractTableModel(parent) {
    m_rows.reserve(kMaxRows);
}

int CRequestHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int CRequestHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString CRequestHistoryModel::Text(const Row& r, int column) {
    switch (column) {
    case ColTime:
        return r.m_strTime;
    case ColMac:
        return r.m_mac.toText();
    case ColIp:
        return r.m_ip ? r.m_ip->toText() : QString();
    case ColTransactionId:
        return QString::number(r.m_nTransactionId);
    case ColMessage:
        return r.m_strMessage;
    case ColAnswer:
        return r.m_strAnswer;
    default:
        return QString();
    }
}

QVariant CRequestHistoryModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case ImageIndexRole:
        if (index.column() == ColType)
            return m_rows[index.row()].m_nImage;
        return {};
    default:
        return {};
    }
}

QVariant CRequestHistoryModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    return CenteredHeader(kHeaders, ColumnCount, section, orientation, role);
}

int CRequestHistoryModel::AppendRequestRow(Row row) {
    if (count() >= kMaxRows) {
        beginRemoveRows(QModelIndex(), 0, kTrimRows - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + kTrimRows);
        endRemoveRows();
    }
    const int n = count();
    beginInsertRows(QModelIndex(), n, n);
    m_rows.push_back(std::move(row));
    endInsertRows();
    return n;
}

void CRequestHistoryModel::ClearRequestRows() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}
