#pragma once

#include <QIdentityProxyModel>
#include <QPixmap>

// Shows the request history's image index as its picture in the "Type" column.
class CHistoryPictureProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit CHistoryPictureProxy(QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QPixmap m_pictures[2];
};
