/*
 * Passes the request history through as it is, except for the type column's decoration, where the
 * row's image index selects one of two pixmaps loaded once in the constructor.
 */
#include "CHistoryPictureProxy.h"

#include "core/CRequestHistoryModel.h"
#include "ui/Pictures.h"

CHistoryPictureProxy::CHistoryPictureProxy(QObject* parent)
    : QIdentityProxyModel(parent), m_pictures{pictures::QuestionMark(), pictures::IoModule()} {}

QVariant CHistoryPictureProxy::data(const QModelIndex& index, int role) const {
    if (role == Qt::DecorationRole && index.column() == CRequestHistoryModel::ColType) {
        const int image =
            QIdentityProxyModel::data(index, CRequestHistoryModel::ImageIndexRole).toInt();
        // Every index other than ImageMakerDevice shows the question mark, so no model value can
        // reach outside the array.
        return m_pictures[image == CRequestHistoryModel::ImageMakerDevice ? 1 : 0];
    }
    return QIdentityProxyModel::data(index, role);
}
