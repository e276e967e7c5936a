#include "CAppendingTableView.h"

#include <QHeaderView>
#include <QScrollBar>

CAppendingTableView::CAppendingTableView(QWidget* parent) : QTableView(parent) {
    // The scroll bar changes with every append. Filling its own background makes it opaque,
    // so its repaint does not paint the frame and the box around the list beneath it first.
    verticalScrollBar()->setAutoFillBackground(true);
}

void CAppendingTableView::setModel(QAbstractItemModel* model) {
    for (const auto& connection : m_modelChanges)
        disconnect(connection);
    m_modelChanges.clear();
    m_bOtherChange = true;
    QTableView::setModel(model);
    if (!model)
        return;
    const auto other = [this] { m_bOtherChange = true; };
    m_modelChanges = {
        connect(model, &QAbstractItemModel::rowsRemoved, this, other),
        connect(model, &QAbstractItemModel::rowsMoved, this, other),
        connect(model, &QAbstractItemModel::columnsInserted, this, other),
        connect(model, &QAbstractItemModel::columnsRemoved, this, other),
        connect(model, &QAbstractItemModel::columnsMoved, this, other),
        connect(model, &QAbstractItemModel::layoutChanged, this, other),
        connect(model, &QAbstractItemModel::modelReset, this, other),
    };
}

void CAppendingTableView::rowsInserted(const QModelIndex& parent, int first, int last) {
    const bool atEnd = !parent.isValid() && last == model()->rowCount() - 1;
    if (!atEnd)
        m_bOtherChange = true;
    else if (m_nFirstAppended < 0 || first < m_nFirstAppended)
        m_nFirstAppended = first;
    QTableView::rowsInserted(parent, first, last);
}

void CAppendingTableView::doItemsLayout() {
    const int first = m_nFirstAppended;
    const bool appendedOnly = first >= 0 && !m_bOtherChange;
    m_nFirstAppended = -1;
    m_bOtherChange = false;
    if (!appendedOnly) {
        QTableView::doItemsLayout();
        return;
    }
    // The rows in view stay put unless the new range moves them: at the end of a list
    // scrolled by whole rows the last row sits on the bottom edge, and once rows are added
    // below, the same scroll position puts a row on the top edge instead.
    const int offset = verticalHeader()->offset();
    updateGeometries();
    if (verticalHeader()->offset() != offset) {
        viewport()->update();
        return;
    }
    // Only new rows that show (in a list not yet full) need painting.
    const int top = rowViewportPosition(first);
    if (top >= 0 && top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}
