#pragma once

#include "core/SetupEntry.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QItemSelectionModel>
#include <QString>

#include <cstdint>
#include <vector>

// The device table: bindings of a MAC address to an IP address, mask and gateway. The rows
// hold the addresses as values and are looked up by value; the texts the view shows (and the
// files hold) are made from them when they are read. The selection lives beside the rows so
// that commands acting on "the selected row" work without a window.
class CSetupListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColNumber = 0,
        ColMac = 1,
        ColIp = 2,
        ColMask = 3,
        ColGateway = 4,
        ColTransactionId = 5,
        // How the device fared after its last reply; shown, never exported or imported.
        ColStatus = 6,
        ColumnCount = 7
    };
    static constexpr int kColumnWidths[ColumnCount] = {50, 130, 110, 110, 110, 100, 170};
    // The widest texts each column usually shows: it opens wide enough for them in the
    // window's font, so that a status such as "online 18:18:51 (Modbus TCP)" is not cut.
    static constexpr const char* kColumnSamples[ColumnCount][2] = {
        {"65536", ""},
        {"DD-DD-DD-DD-DD-DD", "00-00-00-00-00-00"},
        {"255.255.255.255", ""},
        {"255.255.255.255", ""},
        {"255.255.255.255", ""},
        {"4294967295", ""},
        {"online 00:00:00 (EtherNet/IP)", "not seen at 255.255.255.255"}};

    // A binding with its transaction ID (shown only) and its Status text, and its Number:
    // its place in the table when it was added or last renumbered. The number moves with
    // its row, as views expect of a row's data, until RenumberSetupRows.
    struct Row : SetupEntry {
        std::uint32_t m_nTransactionId = 0;
        QString m_strStatus;
        int m_nNumber = 0;

        bool operator==(const Row&) const = default;
    };
    // A row as it stood before it was taken out, with the index it had.
    struct TakenRow {
        int m_nIndex = 0;
        Row m_row;
    };

    // The most bindings the table holds. Every way in stops here, so the kept file, whose
    // rows are at most kMaxKeptRowBytes long, always reads back (CBindingsImport).
    static constexpr int kMaxRows = 1000000;

    explicit CSetupListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // What stands in the way of binding mac to ip: the one rule every way of adding a
    // binding asks (the windows, an assignment from a heard request, a bindings file).
    struct Conflict {
        int m_nIpRow = -1;   // the first row holding this IP address
        int m_nMacRow = -1;  // the first row holding this MAC address
        int m_nPairRow = -1; // the first row holding exactly this MAC and IP address
        bool IpTaken() const { return m_nIpRow >= 0; }
        bool MacTaken() const { return m_nMacRow >= 0; }
        bool PairExists() const { return m_nPairRow >= 0; }
    };

    // The rows and the lookups by MAC and IP address that follow them, as a value without
    // signals. The model keeps its rows in one; the kept table is written on a thread of its
    // own from a copy of the rows (CopyRowsInto), and an import gathers the rows of one turn
    // in one of their own (AppendRows).
    class Contents {
    public:
        int count() const { return int(m_rows.size()); }
        const Row& row(int index) const { return m_rows[index]; }
        // What the view shows in a cell.
        QString text(int row, int column) const;
        const std::vector<int>& RowsWithMac(const MacAddress& mac) const;
        const std::vector<int>& RowsWithIp(Ipv4Address ip) const;
        Conflict FindConflict(const MacAddress& mac, Ipv4Address ip) const;
        // Appends a row numbered count+1. Checks nothing.
        void Append(const SetupEntry& entry, std::uint32_t transactionId);

    private:
        friend class CSetupListModel;
        template <typename Key> using Index = QHash<Key, std::vector<int>>;
        void RebuildIndex();
        template <typename Key>
        static const std::vector<int>& Lookup(const Index<Key>& index, const Key& key);
        template <typename Key> static void Unindex(Index<Key>& index, const Key& key, int row);
        template <typename Key> static void Reindex(Index<Key>& index, const Key& key, int row);

        std::vector<Row> m_rows;
        Index<MacAddress> m_macIndex;
        Index<Ipv4Address> m_ipIndex;
        // Which state of the model a copy was taken from.
        quint64 m_nCopiedAtChange = 0;
        int m_nCopiedCount = 0;
    };

    int count() const { return m_contents.count(); }
    QString text(int row, int column) const { return m_contents.text(row, column); }
    const Row& row(int index) const { return m_contents.row(index); }

    // A copy of the rows as they stand, to append to away from the model.
    Contents CopyContents() const;
    // Appends rows [first, first + n) to a copy of rows alone, without the lookups by address:
    // enough to make their texts (the kept file), and a large table can be copied a slice
    // per turn, each turn short.
    void CopyRowsInto(Contents& copy, int first, int n) const;
    // Counts every change of the rows that the file keeps (not a status); a copy taken over
    // several turns is whole when this has not moved meanwhile.
    quint64 ChangeCount() const { return m_nChanges; }
    // Takes back a copy from CopyContents with rows appended: the new rows are added, and
    // the views told, in one insertion. False, and nothing changes, when a binding has
    // changed since the copy was taken; a row's status may change meanwhile, and stays.
    bool AppendFrom(Contents&& contents);
    // Appends the rows of contents (made on their own, from an empty Contents) in one
    // insertion, numbered on from count+1. Checks nothing, keeps the selection.
    void AppendRows(Contents&& contents);
    // Makes room for this many rows, so that a large import's turns do not each pay for
    // growing the table and its lookups.
    void ReserveRows(int rows);
    // The rows as they stand, to look at without a copy.
    const Contents& contents() const { return m_contents; }

    // An import that hands its rows over a turn at a time says so, so that what follows the
    // table as a whole (the kept file) waits for the last of them. Imports may nest; the
    // table is importing until the outermost one ends, which importEnded() tells.
    void BeginImport() { ++m_nImports; }
    void EndImport();
    bool IsImporting() const { return m_nImports > 0; }

    // Appends a row numbered count+1. Checks nothing, keeps the selection, does not scroll.
    void AppendSetupRow(const SetupEntry& entry, std::uint32_t transactionId);
    void RenumberSetupRows();
    // The lowest selected row index, or -1 when no row is selected.
    int FirstSelectedSetupRow() const;
    void RemoveSetupRow(int index);
    // Gives an existing row a new binding (its number stays) and tells the views. Checks
    // nothing.
    void ReplaceSetupRow(int index, const SetupEntry& entry, std::uint32_t transactionId);
    void ClearSetupRows();
    bool IsFull() const { return count() >= kMaxRows; }
    // Removes the rows at these indexes (any order; repeats and indexes past the end are
    // passed over) and gives them back in index order, for an undo. Does not renumber.
    std::vector<TakenRow> TakeRows(std::vector<int> indexes);
    // Puts rows taken out earlier back, each at its old index as far as the table reaches
    // now, in index order. Their status starts empty. Checks nothing, does not renumber.
    void RestoreRows(std::vector<TakenRow> rows);
    // The row's Status text (see CBindingWatch); the binding stays as it is.
    void SetStatusText(int index, const QString& text);

    // The rows that hold this MAC (or IP) address, in row order. The index behind these
    // follows every append and removal, so the intake finds a request's bindings without
    // scanning a table of thousands of rows.
    const std::vector<int>& RowsWithMac(const MacAddress& mac) const {
        return m_contents.RowsWithMac(mac);
    }
    const std::vector<int>& RowsWithIp(Ipv4Address ip) const { return m_contents.RowsWithIp(ip); }

    // See Conflict.
    Conflict FindConflict(const MacAddress& mac, Ipv4Address ip) const {
        return m_contents.FindConflict(mac, ip);
    }

    QItemSelectionModel* selectionModel() { return &m_selection; }
    void SelectRow(int index, bool selected = true);

signals:
    // The last import under way has handed over its last rows (or stopped).
    void importEnded();

private:
    Contents m_contents;
    quint64 m_nChanges = 0; // counts every change of the rows
    int m_nImports = 0;     // imports under way (BeginImport)
    QItemSelectionModel m_selection;
};
