#pragma once

#include "core/CSetupListModel.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

// Reads a bindings file (CSV with the columns mac, ip, mask and gateway, and optionally
// transaction_id) into the setup list, row by row under the rules of Add New Device: a row
// whose IP or MAC text already stands in the table, or in an earlier row of the file, is
// refused, and so is a row that does not parse. Nothing is sent: a bound device gets its
// reply when it next asks.
//
// Called while the event loop runs (Import... in the window), ImportFile reads the file and
// checks its rows against a copy of the table on a thread of its own, while the event loop
// goes on delivering sockets, timers and paints (not the operator's input): the server keeps
// answering during the import of a large file. The copy with the new rows then becomes the
// table in one step. Before the event loop runs (the loads at start-up) it all happens on
// the calling thread, and no event is delivered.
class CBindingsImport {
public:
    // Which rows of the file may stand beside rows already in the table.
    enum class Rule {
        // A plan typed by hand: each MAC and each IP once, as Add New Device allows.
        NewDevices,
        // A table this program saved: each IP once, but a MAC may hold several addresses,
        // as an assignment from a heard request leaves it. Reading such a file back gives
        // the table that was saved.
        SavedTable,
    };

    // A plan of thousands of devices is a few hundred kilobytes; anything far beyond this
    // is not a bindings file, and is refused before a single row is added.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    // The kept table (Rule::SavedTable) is what this program wrote: a row of the longest
    // texts the table holds is under kMaxKeptRowBytes, and the table holds at most
    // CSetupListModel::kMaxRows, so every table written reads back. Its bound follows.
    static constexpr qint64 kMaxKeptRowBytes = 128;
    static constexpr qint64 kMaxKeptFileBytes =
        4096 + qint64(CSetupListModel::kMaxRows) * kMaxKeptRowBytes;
    // The file is read in pieces of this size, up to one byte past kMaxFileBytes.
    static constexpr qint64 kReadPieceBytes = 64 * 1024;
    // How many refused rows an outcome names with their reasons: the first ones in the file.
    // Past these a file of millions of broken lines is only counted, so its cost stays that
    // of reading it.
    static constexpr int kMaxKeptRefusals = 1000;

    struct Refusal {
        int m_nLine = 0;
        QString m_strReason;
    };

    struct Outcome {
        // False when the file as a whole could not be used; then no row has been added.
        bool m_bRead = false;
        QString m_strFileError;
        int m_nAdded = 0;
        // The first kMaxKeptRefusals refused rows, in line order.
        std::vector<Refusal> m_refused;
        // How many more rows were refused than m_refused holds.
        int m_nRefusedUnlisted = 0;
        QStringList m_ignoredColumns;

        int RefusedCount() const { return int(m_refused.size()) + m_nRefusedUnlisted; }
        // "line 7: IP 192.168.0.20 already bound to 00-1A-2B-3C-4D-5E", one for each kept
        // refusal, then "... and 12 more." when more were refused than kept.
        QStringList RefusalLines() const;
        // One message for the operator: what was added and, up to maxListed of them, what
        // was refused and why (only how many with maxListed 0).
        QString SummaryText(const QString& fileName, int maxListed = 40) const;
    };

    explicit CBindingsImport(CSetupListModel& list, Rule rule = Rule::NewDevices)
        : m_list(list), m_rule(rule) {}

    // Refuses anything but a regular file (a FIFO, a device, a socket) with the reason,
    // without waiting on it: the window, whose start-up and imports must not hang on a pipe
    // that nobody writes to. The server without a window reads a pipe as its plan.
    void SetRegularFilesOnly(bool only) { m_bRegularFilesOnly = only; }

    Outcome ImportFile(const QString& path);
    // The same reading and the same rules, from bytes already in memory, all on this thread.
    Outcome ImportBytes(QByteArrayView data);

    struct FileRows; // a file's rows, read and checked on their own

private:
    CSetupListModel& m_list;
    Rule m_rule;
    bool m_bRegularFilesOnly = false;
};
