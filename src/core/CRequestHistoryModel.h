#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <vector>

// One row per recorded BOOTP request. The list is bounded: the request that arrives when it
// is full empties it first and becomes its first row.
class CRequestHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColType = 0,
        ColTime = 1,
        ColMac = 2,
        ColIp = 3,
        ColTransactionId = 4,
        ColumnCount = 5
    };
    static constexpr int kColumnWidths[ColumnCount] = {40, 60, 130, 110, 100};
    static constexpr int kMaxRows = 65536;

    // Image index of the "Type" column: a question mark, or the maker's I/O module.
    enum Image { ImageOtherMaker = 0, ImageMakerDevice = 1 };
    // The role that carries the image index of column 0; the window maps it to a picture.
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    struct Row {
        int m_nImage = ImageOtherMaker;
        QString m_strTime;
        QString m_strMac;
        QString m_strIp;
        QString m_strTransactionId;
    };

    explicit CRequestHistoryModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    int count() const { return int(m_rows.size()); }
    const Row& row(int index) const { return m_rows[index]; }
    QString text(int row, int column) const;

    // Appends a row, emptying the list first when it already holds kMaxRows. Returns the new
    // row's index.
    int AppendRequestRow(Row row);
    void ClearRequestRows();

private:
    std::vector<Row> m_rows;
};
