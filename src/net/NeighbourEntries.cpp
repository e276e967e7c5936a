/*
 * Reads the neighbour table as raw lines and turns one line at a time into an entry, or into
 * nothing.
 */
#include "NeighbourEntries.h"

#include <QFile>

namespace NeighbourEntries {

QList<QByteArray> ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kLimit).split('\n');
}

std::optional<Entry> Parse(const QByteArray& line) {
    // Collapses the column padding, so that runs of spaces make no empty fields and the indexes
    // below hold.
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 4)
        return std::nullopt;
    bool ok = false;
    const unsigned flags = fields[2].toUInt(&ok, 16);
    const auto ip = Ipv4Address::Parse(QString::fromLatin1(fields[0]));
    const auto mac = MacAddress::Parse(QString::fromLatin1(fields[3]));
    if (!ok || !(flags & 0x2) || !ip || !mac)
        return std::nullopt;
    return Entry{*ip, *mac};
}

} // namespace NeighbourEntries
