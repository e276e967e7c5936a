#pragma once

#include <QTableView>

// A table view for a list that grows at its end, as a log does. Rows appended below the view
// cost a new range for the scroll bar, and rows appended in view a paint of those rows: the
// rows already in view are neither laid out nor painted again, and a scroll to the newest
// row moves the painted rows rather than painting them anew. Any other change (rows removed
// or moved, a reset, a new layout or sort) lays out and paints everything, as usual.
class CAppendingTableView : public QTableView {
    Q_OBJECT
public:
    explicit CAppendingTableView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;

protected:
    void rowsInserted(const QModelIndex& parent, int first, int last) override;

private:
    int m_nFirstAppended = -1; // the first row appended since the last layout, if any
    bool m_bOtherChange = false;
    QList<QMetaObject::Connection> m_modelChanges;
};
