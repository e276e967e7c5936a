#pragma once

#include <QSortFilterProxyModel>

// The request history as the filter box narrows it: only rows whose MAC or IP address
// contains the filter text (in any case). Hidden rows stay in the history; an empty filter
// shows them all.
class CHistoryFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CHistoryFilterProxy(QObject* parent = nullptr);
    void SetFilterText(const QString& text);
    const QString& FilterText() const { return m_strFilter; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_strFilter;
};
