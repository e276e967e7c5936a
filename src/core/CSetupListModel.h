#pragma once

#include "core/SetupEntry.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QItemSelectionModel>
#include <QString>

#include <array>
#include <vector>

// The device table: bindings of a MAC address to an IP address, mask and gateway. The texts
// held here are the table itself; the view shows them and owns nothing. The selection lives
// beside the rows so that commands acting on "the selected row" work without a window.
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

    using Row = std::array<QString, ColumnCount>;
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
    // Texts are compared exactly, as the table holds them.
    struct Conflict {
        int m_nIpRow = -1;   // the first row holding this IP address
        int m_nMacRow = -1;  // the first row holding this MAC address
        int m_nPairRow = -1; // the first row holding exactly this MAC and IP address
        bool IpTaken() const { return m_nIpRow >= 0; }
        bool MacTaken() const { return m_nMacRow >= 0; }
        bool PairExists() const { return m_nPairRow >= 0; }
    };

    // The rows and the lookups by MAC and IP text that follow them, as a value without
    // signals. The model keeps its rows in one; an import of a large file appends to a copy
    // (CopyContents) on a thread of its own and hands it back whole (AppendFrom).
    class Contents {
    public:
        int count() const { return int(m_rows.size()); }
        const Row& row(int index) const { return m_rows[index]; }
        const QString& text(int row, int column) const { return m_rows[row][column]; }
        const std::vector<int>& RowsWithMac(const QString& mac) const;
        const std::vector<int>& RowsWithIp(const QString& ip) const;
        Conflict FindConflict(const QString& mac, const QString& ip) const;
        // Appends a row numbered count+1. Checks nothing.
        void Append(const SetupEntry& entry, const QString& transactionId);

    private:
        friend class CSetupListModel;
        using Index = QHash<QString, std::vector<int>>;
        void RebuildIndex();
        static const std::vector<int>& Lookup(const Index& index, const QString& text);
        static void Unindex(Index& index, const QString& text, int row);
        static void Reindex(Index& index, const QString& text, int row);

        std::vector<Row> m_rows;
        Index m_macIndex;
        Index m_ipIndex;
        // Which state of the model a copy was taken from.
        quint64 m_nCopiedAtChange = 0;
        int m_nCopiedCount = 0;
    };

    int count() const { return m_contents.count(); }
    const QString& text(int row, int column) const { return m_contents.text(row, column); }
    const Row& row(int index) const { return m_contents.row(index); }

    // A copy of the rows as they stand, to append to away from the model.
    Contents CopyContents() const;
    // Takes back a copy from CopyContents with rows appended: the new rows are added, and
    // the views told, in one insertion. False, and nothing changes, when a binding has
    // changed since the copy was taken; a row's status may change meanwhile, and stays.
    bool AppendFrom(Contents&& contents);

    // Appends a row numbered count+1. Checks nothing, keeps the selection, does not scroll.
    void AppendSetupRow(const SetupEntry& entry, const QString& transactionId);
    void RenumberSetupRows();
    // The lowest selected row index, or -1 when no row is selected.
    int FirstSelectedSetupRow() const;
    void RemoveSetupRow(int index);
    // Gives an existing row new texts (its number stays) and tells the views. Checks nothing.
    void ReplaceSetupRow(int index, const SetupEntry& entry, const QString& transactionId);
    void ClearSetupRows();
    bool IsFull() const { return count() >= kMaxRows; }
    // Removes the rows at these indexes (any order; repeats and indexes past the end are
    // passed over) and gives them back in index order, for an undo. Does not renumber.
    std::vector<TakenRow> TakeRows(std::vector<int> indexes);
    // Puts rows taken out earlier back, each at its old index as far as the table reaches
    // now, in index order. Their status starts empty. Checks nothing, does not renumber.
    void RestoreRows(std::vector<TakenRow> rows);
    // The row's Status text (see CBindingWatch); the binding's own texts stay as they are.
    void SetStatusText(int index, const QString& text);

    // The rows whose MAC (or IP) text equals the given text exactly, in row order. The index
    // behind these follows every append and removal, so the intake finds a request's
    // bindings without scanning a table of thousands of rows.
    const std::vector<int>& RowsWithMac(const QString& mac) const {
        return m_contents.RowsWithMac(mac);
    }
    const std::vector<int>& RowsWithIp(const QString& ip) const {
        return m_contents.RowsWithIp(ip);
    }

    // See Conflict.
    Conflict FindConflict(const QString& mac, const QString& ip) const {
        return m_contents.FindConflict(mac, ip);
    }

    QItemSelectionModel* selectionModel() { return &m_selection; }
    void SelectRow(int index, bool selected = true);

private:
    Contents m_contents;
    quint64 m_nChanges = 0; // counts every change of the rows
    QItemSelectionModel m_selection;
};
