#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The host's neighbour table in /proc/net/arp's form: "IP address  HW type  Flags  HW address
// Mask  Device", one entry a line. Read whole, up to kLimit bytes, so a table (or a file a
// test names) of any size costs a bounded read.
namespace NeighbourEntries {

inline constexpr qint64 kLimit = 1 << 20;

struct Entry {
    Ipv4Address ip;
    MacAddress mac;
};

// The table's lines; none when it cannot be read.
QList<QByteArray> ReadLines(const QString& path);
// A complete entry (flag 0x2) with an address and a MAC; nothing for the header, an entry
// still being resolved (its address all zeros) or anything else.
std::optional<Entry> Parse(const QByteArray& line);

} // namespace NeighbourEntries
