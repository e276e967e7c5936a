/*
 * Holds the device table as a vector of rows with two hash indexes, from MAC and from IP to
 * ascending row numbers, so that the first hit is the lowest row. Rows are inserted and removed
 * between the begin and end calls that views need, and a removal, which shifts row numbers,
 * rebuilds both indexes. m_nChanges goes up when rows, bindings or numbers change, but not for a
 * status; a copy of the contents remembers it, so that AppendFrom can refuse a copy of an older
 * table.
 */
#include "CSetupListModel.h"

#include "core/TableHeaders.h"

#include <algorithm>

namespace {
const char* const kHeaders[CSetupListModel::ColumnCount] = {
    "Number",          "Ethernet Address(MAC)", "IP Address", "Subnet Mask",
    "Gateway Address", "Transaction ID",        "Status"};
}

CSetupListModel::CSetupListModel(QObject* parent)
    : QAbstractTableModel(parent), m_selection(this) {}

int CSetupListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int CSetupListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CSetupListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole)
        return m_contents.text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

QVariant CSetupListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return CenteredHeader(kHeaders, ColumnCount, section, orientation, role);
}

void CSetupListModel::AppendSetupRow(const SetupEntry& entry, std::uint32_t transactionId) {
    const int n = count();
    beginInsertRows(QModelIndex(), n, n);
    m_contents.Append(entry, transactionId);
    ++m_nChanges;
    endInsertRows();
}

CSetupListModel::Contents CSetupListModel::CopyContents() const {
    Contents copy = m_contents;
    // The change number and row count let AppendFrom tell that the table is still the one copied.
    // It does not compare rows, so the holder of the copy may only append to it.
    copy.m_nCopiedAtChange = m_nChanges;
    copy.m_nCopiedCount = count();
    return copy;
}

// Copies rows only: the copy's indexes and its change stamp stay as they were, so these rows
// cannot be found in it by address.
void CSetupListModel::CopyRowsInto(Contents& copy, int first, int n) const {
    // With 100 rows, first 90 and n 20 copy 10 rows; first 120 copies none.
    first = std::clamp(first, 0, count());
    n = std::clamp(n, 0, count() - first);
    // Room for the whole table at the first slice: growing by doubling would move every row
    // copied so far, all in one slice.
    if (copy.m_rows.empty())
        copy.m_rows.reserve(std::size_t(count()));
    copy.m_rows.insert(copy.m_rows.end(), m_contents.m_rows.begin() + first,
                       m_contents.m_rows.begin() + first + n);
}

bool CSetupListModel::AppendFrom(Contents&& contents) {
    // Taking over a copy older than the last edit would undo that edit, so it is refused and the
    // table left alone.
    if (contents.m_nCopiedAtChange != m_nChanges || contents.m_nCopiedCount != count())
        return false;
    const int n = count();
    if (contents.count() == n)
        return true;
    // The copy becomes the table, but the rows this table had keep their own status (it
    // may have changed meanwhile): only those rows are moved, however many are new.
    beginInsertRows(QModelIndex(), n, contents.count() - 1);
    // With 3 rows here and 5 in the copy, the copy's rows 0 to 2 are overwritten and 3 and 4 are
    // the new ones. The copy must hold at least as many rows as the table, since the move does not
    // check.
    std::move(m_contents.m_rows.begin(), m_contents.m_rows.end(), contents.m_rows.begin());
    m_contents.m_rows = std::move(contents.m_rows);
    // The copy's indexes fit as they are: its first rows have the same addresses at the same
    // places as the table's.
    m_contents.m_macIndex = std::move(contents.m_macIndex);
    m_contents.m_ipIndex = std::move(contents.m_ipIndex);
    ++m_nChanges;
    endInsertRows();
    return true;
}

void CSetupListModel::AppendRows(Contents&& contents) {
    // Views must not be told of an empty insertion, whose last row would come before its first.
    if (contents.count() == 0)
        return;
    const int n = count();
    beginInsertRows(QModelIndex(), n, n + contents.count() - 1);
    // The slice numbers and indexes its rows from its own start, so each is appended afresh: after
    // 100 rows, its row 2 becomes row 102 with number 103. A status in the slice is not carried
    // over.
    for (const Row& row : contents.m_rows)
        m_contents.Append(row, row.m_nTransactionId);
    ++m_nChanges;
    endInsertRows();
}

void CSetupListModel::ReserveRows(int rows) {
    if (rows <= count())
        return;
    m_contents.m_rows.reserve(std::size_t(rows));
    m_contents.m_macIndex.reserve(rows);
    m_contents.m_ipIndex.reserve(rows);
}

void CSetupListModel::EndImport() {
    // Imports may overlap, and only the end of the last is told: of two, the first call brings the
    // count to 1 in silence, the second to 0 with the signal. A call with none running does
    // nothing.
    if (m_nImports > 0 && --m_nImports == 0)
        emit importEnded();
}

void CSetupListModel::RenumberSetupRows() {
    // A removal leaves the other numbers alone: 1, 2, 3 without the second reads 1, 3 until this
    // makes it 1, 2.
    for (int i = 0; i < count(); ++i)
        m_contents.m_rows[std::size_t(i)].m_nNumber = i + 1;
    ++m_nChanges;
    if (count() > 0)
        emit dataChanged(index(0, ColNumber), index(count() - 1, ColNumber), {Qt::DisplayRole});
}

int CSetupListModel::FirstSelectedSetupRow() const {
    int first = -1;
    // The ranges need not be in row order, so the lowest top is sought: 8 to 9 and 2 to 4 give 2.
    for (const QItemSelectionRange& range : m_selection.selection()) {
        if (first < 0 || range.top() < first)
            first = range.top();
    }
    return first;
}

void CSetupListModel::RemoveSetupRow(int index) {
    if (index < 0 || index >= count())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    m_contents.m_rows.erase(m_contents.m_rows.begin() + index);
    m_contents.RebuildIndex();
    ++m_nChanges;
    endRemoveRows();
}

void CSetupListModel::ReplaceSetupRow(int index, const SetupEntry& entry,
                                      std::uint32_t transactionId) {
    if (index < 0 || index >= count())
        return;
    Row& row = m_contents.m_rows[index];
    // The old addresses must leave the indexes before the row is overwritten, as they are the keys
    // to find it by.
    Contents::Unindex(m_contents.m_macIndex, row.m_mac, index);
    Contents::Unindex(m_contents.m_ipIndex, row.m_ip, index);
    // Only the binding is overwritten; the row keeps its number and place.
    static_cast<SetupEntry&>(row) = entry;
    row.m_nTransactionId = transactionId;
    // A status belongs to the binding it was seen for.
    const bool hadStatus = !row.m_strStatus.isEmpty();
    row.m_strStatus.clear();
    Contents::Reindex(m_contents.m_macIndex, row.m_mac, index);
    Contents::Reindex(m_contents.m_ipIndex, row.m_ip, index);
    ++m_nChanges;
    emit dataChanged(this->index(index, ColMac), this->index(index, ColTransactionId),
                     {Qt::DisplayRole});
    if (hadStatus)
        emit dataChanged(this->index(index, ColStatus), this->index(index, ColStatus),
                         {Qt::DisplayRole});
}

// A status is no binding: it changes while an import runs, and the import's rows are still
// appended (AppendFrom takes only the new rows from its copy).
void CSetupListModel::SetStatusText(int index, const QString& text) {
    if (index < 0 || index >= count() || m_contents.m_rows[index].m_strStatus == text)
        return;
    m_contents.m_rows[index].m_strStatus = text;
    emit dataChanged(this->index(index, ColStatus), this->index(index, ColStatus),
                     {Qt::DisplayRole});
}

std::vector<CSetupListModel::TakenRow> CSetupListModel::TakeRows(std::vector<int> indexes) {
    // Sorted, unique and within the table, the indexes can be walked once beside the rows: in a
    // table of 10, the list 5, 2, 2, -1, 99 becomes 2, 5.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.erase(std::lower_bound(indexes.begin(), indexes.end(), count()), indexes.end());
    while (!indexes.empty() && indexes.front() < 0)
        indexes.erase(indexes.begin());
    std::vector<TakenRow> taken;
    if (indexes.empty())
        return taken;
    taken.reserve(indexes.size());
    // One contiguous run is one removal the views can follow; scattered rows are one reset.
    const bool contiguous = indexes.back() - indexes.front() + 1 == int(indexes.size());
    // 3, 4, 5 span three places with three indexes and are one run; 3, 5 span three with two and
    // are scattered.
    if (contiguous)
        beginRemoveRows(QModelIndex(), indexes.front(), indexes.back());
    else
        beginResetModel();
    // One pass into a second vector moves each row once, where erasing one by one would shift the
    // tail each time.
    std::vector<Row> kept;
    kept.reserve(m_contents.m_rows.size() - indexes.size());
    auto next = indexes.begin();
    for (int i = 0; i < count(); ++i) {
        if (next != indexes.end() && *next == i) {
            taken.push_back({i, std::move(m_contents.m_rows[std::size_t(i)])});
            ++next;
        } else {
            kept.push_back(std::move(m_contents.m_rows[std::size_t(i)]));
        }
    }
    m_contents.m_rows = std::move(kept);
    m_contents.RebuildIndex();
    ++m_nChanges;
    if (contiguous)
        endRemoveRows();
    else
        endResetModel();
    return taken;
}

void CSetupListModel::RestoreRows(std::vector<TakenRow> rows) {
    if (rows.empty())
        return;
    // Lowest first, since each place counts the rows before it: A D E gets B back at 1, then C at
    // 2, and is A B C D E again. With C first, it would end up behind D.
    std::sort(rows.begin(), rows.end(),
              [](const TakenRow& a, const TakenRow& b) { return a.m_nIndex < b.m_nIndex; });
    const bool one = rows.size() == 1;
    // The table may have shrunk since the rows were taken, so a place past the end becomes the
    // end, as in the loop below.
    const int at = std::min(rows.front().m_nIndex, count());
    if (one)
        beginInsertRows(QModelIndex(), at, at);
    else
        beginResetModel();
    for (TakenRow& taken : rows) {
        taken.m_row.m_strStatus.clear();
        const int index = std::clamp(taken.m_nIndex, 0, count());
        m_contents.m_rows.insert(m_contents.m_rows.begin() + index, std::move(taken.m_row));
    }
    m_contents.RebuildIndex();
    ++m_nChanges;
    if (one)
        endInsertRows();
    else
        endResetModel();
}

void CSetupListModel::ClearSetupRows() {
    beginResetModel();
    m_contents = Contents();
    ++m_nChanges;
    endResetModel();
}

void CSetupListModel::SelectRow(int index, bool selected) {
    if (index < 0 || index >= count())
        return;
    // The Rows flag widens column 0 to the whole row, and without a Clear flag the other selected
    // rows stay selected.
    m_selection.select(this->index(index, 0),
                       (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                           QItemSelectionModel::Rows);
}

QString CSetupListModel::Contents::text(int row, int column) const {
    const Row& r = m_rows[std::size_t(row)];
    switch (column) {
    case ColNumber:
        return QString::number(r.m_nNumber);
    case ColMac:
        return r.m_mac.toText();
    case ColIp:
        return r.m_ip.toText();
    case ColMask:
        return r.m_mask.toText();
    case ColGateway:
        return r.m_gateway.toText();
    case ColTransactionId:
        return QString::number(r.m_nTransactionId);
    case ColStatus:
        return r.m_strStatus;
    default:
        return {};
    }
}

void CSetupListModel::Contents::Append(const SetupEntry& entry, std::uint32_t transactionId) {
    const int n = count();
    // The new row has the highest index so far, so adding it at the end of both address lists
    // keeps them ascending.
    m_rows.push_back(Row{entry, transactionId, QString(), n + 1});
    m_macIndex[entry.m_mac].push_back(n);
    m_ipIndex[entry.m_ip].push_back(n);
}

template <typename Key>
const std::vector<int>& CSetupListModel::Contents::Lookup(const Index<Key>& index, const Key& key) {
    // The shared empty list lets a missing address be answered by reference too. A list found in
    // the index may be referred to only until the index changes.
    static const std::vector<int> kNone;
    const auto it = index.constFind(key);
    return it == index.constEnd() ? kNone : it.value();
}

template <typename Key>
void CSetupListModel::Contents::Unindex(Index<Key>& index, const Key& key, int row) {
    const auto it = index.find(key);
    if (it == index.end())
        return;
    std::vector<int>& rows = it.value();
    rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end());
    // Without this, addresses no longer in the table would pile up as keys with empty lists.
    if (rows.empty())
        index.erase(it);
}

// The rows of one address stay in row order, as the intake answers them.
template <typename Key>
void CSetupListModel::Contents::Reindex(Index<Key>& index, const Key& key, int row) {
    // A new address starts with an empty list; into 2, 7 the row 4 goes between them.
    std::vector<int>& rows = index[key];
    rows.insert(std::lower_bound(rows.begin(), rows.end(), row), row);
}

const std::vector<int>& CSetupListModel::Contents::RowsWithMac(const MacAddress& mac) const {
    return Lookup(m_macIndex, mac);
}

const std::vector<int>& CSetupListModel::Contents::RowsWithIp(Ipv4Address ip) const {
    return Lookup(m_ipIndex, ip);
}

CSetupListModel::Conflict CSetupListModel::Contents::FindConflict(const MacAddress& mac,
                                                                  Ipv4Address ip) const {
    Conflict conflict;
    const std::vector<int>& ipRows = RowsWithIp(ip);
    const std::vector<int>& macRows = RowsWithMac(mac);
    if (!ipRows.empty())
        conflict.m_nIpRow = ipRows.front();
    if (!macRows.empty())
        conflict.m_nMacRow = macRows.front();
    // The pair may stand in neither of the first rows: with the IP at rows 2 and 5 and the MAC at
    // 1 and 5, the result is IP row 2, MAC row 1, pair row 5.
    for (int row : ipRows)
        if (m_rows[std::size_t(row)].m_mac == mac) {
            conflict.m_nPairRow = row;
            break;
        }
    return conflict;
}

// A removal shifts every later row, so the index is made afresh; removals are single
// operator commands, where a pass over the table costs nothing anyone notices.
void CSetupListModel::Contents::RebuildIndex() {
    m_macIndex.clear();
    m_ipIndex.clear();
    // Going up from row 0 gives ascending lists, on which FindConflict relies when it takes the
    // front as the first row.
    for (int i = 0; i < count(); ++i) {
        m_macIndex[m_rows[std::size_t(i)].m_mac].push_back(i);
        m_ipIndex[m_rows[std::size_t(i)].m_ip].push_back(i);
    }
}
