#pragma once

#include <QString>
#include <QVariant>

// The column headers of both lists: centred texts, horizontal only.
inline QVariant CenteredHeader(const char* const* headers, int columnCount, int section,
                               Qt::Orientation orientation, int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(headers[section]);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}
