#pragma once

#include <QString>
#include <QTemporaryFile>

// A neighbour table in /proc/net/arp's form, in a file of the test's own: what the host
// knows of the MACs at some addresses, one entry a line after the header.
struct NeighbourTable {
    explicit NeighbourTable(const char* entries) {
        ok = file.open();
        file.write(
            "IP address       HW type     Flags       HW address            Mask     Device\n");
        file.write(entries);
        ok = ok && file.flush();
    }
    QString path() const { return file.fileName(); }

    QTemporaryFile file;
    bool ok = false;
};

// The simulator's default MAC at 127.0.0.1, as a complete entry.
inline constexpr char kSimAtLoopback[] =
    "127.0.0.1        0x1         0x2         02:54:57:00:00:01     *        lo\n";
