/*
 * Keeps requests in a vector and shows views only the first m_nAnnounced of them. Appending stores
 * a row at once; without batching it is announced straight away, with batching the frame clock is
 * asked for a tick, which announces all waiting rows in one insertion. Trimming and clearing
 * change the announced count along with the rows, so it does not pass count().
 */
#include "CRequestHistoryModel.h"

#include "core/TableHeaders.h"

namespace {
const char* const kHeaders[CRequestHistoryModel::ColumnCount] = {
    "Type", "Time", "Ethernet Address(MAC)", "IP Address", "Transaction ID", "Message", "Answer"};
}

CRequestHistoryModel::CRequestHistoryModel(QObject* parent) : QAbstractTableModel(parent) {
    m_rows.reserve(kMaxRows);
    m_tick = connect(m_clock, &CFrameClock::tick, this, &CRequestHistoryModel::AnnounceRows);
}

void CRequestHistoryModel::UseFrameClock(CFrameClock& clock) {
    // Left connected, the former clock could still announce rows out of step with the window's
    // frame.
    disconnect(m_tick);
    m_clock = &clock;
    m_tick = connect(m_clock, &CFrameClock::tick, this, &CRequestHistoryModel::AnnounceRows);
    // A tick already asked of the former clock no longer reaches the model, so waiting rows need a
    // new request.
    if (HasUnannouncedRows())
        m_clock->Schedule();
}

int CRequestHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nAnnounced;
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
    // checkIndex goes by rowCount(), so a row kept but not yet announced gives nothing here,
    // although text() has it.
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
        // The views learn of the waiting rows first, so that the rows removed are ones they
        // know and the removal keeps its plain meaning: the oldest kTrimRows go.
        AnnounceRows();
        // A full list of 65536 rows falls to 61440, and the new row gets that index. Indexes
        // returned earlier are then 4096 too high.
        beginRemoveRows(QModelIndex(), 0, kTrimRows - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + kTrimRows);
        m_nAnnounced -= kTrimRows;
        endRemoveRows();
    }
    const int n = count();
    m_rows.push_back(std::move(row));
    if (!m_bBatching)
        AnnounceRows();
    else
        m_clock->Schedule();
    return n;
}

void CRequestHistoryModel::AnnounceRows() {
    if (m_nAnnounced >= count())
        return;
    // The rows are already in place: the insertion only tells the views about them.
    beginInsertRows(QModelIndex(), m_nAnnounced, count() - 1);
    m_nAnnounced = count();
    endInsertRows();
}

void CRequestHistoryModel::SetBatching(bool on) {
    m_bBatching = on;
    // Waiting rows are shown now; a tick still due then finds nothing left to announce.
    if (!on)
        AnnounceRows();
}

void CRequestHistoryModel::ClearRequestRows() {
    beginResetModel();
    m_rows.clear();
    m_nAnnounced = 0;
    endResetModel();
}
