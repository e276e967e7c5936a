/*
 * Narrows the request history to the rows whose MAC or IP address contains the filter text.
 */
#include "CHistoryFilterProxy.h"

#include "core/CRequestHistoryModel.h"

CHistoryFilterProxy::CHistoryFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    // New requests are placed as they arrive, without sorting.
    setDynamicSortFilter(true);
}

void CHistoryFilterProxy::SetFilterText(const QString& text) {
    // Blanks around the text are dropped, so blanks alone show every row again.
    const QString filter = text.trimmed();
    if (filter == m_strFilter)
        return;
    m_strFilter = filter;
    invalidateRowsFilter();
}

bool CHistoryFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (m_strFilter.isEmpty())
        return true;
    const QAbstractItemModel* source = sourceModel();
    // A match anywhere in either column is enough: "0.2" finds 10.90.0.20.
    for (int column : {CRequestHistoryModel::ColMac, CRequestHistoryModel::ColIp})
        if (source->index(sourceRow, column, sourceParent)
                .data()
                .toString()
                .contains(m_strFilter, Qt::CaseInsensitive))
            return true;
    return false;
}
