#pragma once

#include "core/CSetupListModel.h"
#include "wire/BootpMessage.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

// Reads a bindings file (CSV with the columns mac, ip, mask and gateway, and optionally
// transaction_id) into the setup list, row by row under the rules of Add New Device: a row
// whose IP or MAC text already stands in the table, or in an earlier row of the file, is
// refused, and so is a row that does not parse. A row the binding rule doubts (a broken mask,
// the network or broadcast address, a gateway outside the row's network: see
// bindingcheck::Findings) is taken and named in the outcome, or refused with its reason, as
// the caller asks. Nothing is sent: a bound device gets its reply when it next asks.
//
// Called while the event loop runs (Import... in the window), ImportFile reads the file on a
// thread of its own, while the event loop goes on delivering sockets, timers and paints (not
// the operator's input): the server keeps answering during the import of a large file. The
// rows are then checked against the table and handed over to it a slice per turn of the
// event loop (kSliceRows rows, or kSliceMs of work, whichever comes first), each slice one
// insertion, so that no turn waits long on a large file. Each slice is checked against the
// table as it stands when the slice is made: a binding that came in between (a request
// given its address) is a binding the file's rows may not repeat, and rows removed between
// slices are gone for the rows after them too. ImportFile returns, with the outcome, once
// the last slice is in. Before the event loop runs (the loads at start-up) it all happens
// on the calling thread in one insertion, and no event is delivered.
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
    // What one turn of the event loop hands over at most, while the event loop runs: so many
    // rows, or so much time spent checking and appending them, whichever comes first.
    static constexpr int kSliceRows = 4096;
    static constexpr int kSliceMs = 4;

    // What becomes of a row the binding rule doubts.
    enum class Doubts {
        Take,   // added, and named in the outcome's m_doubtful
        Refuse, // refused with the findings as its reason
    };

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
        // Why the import stopped before its last row (the table went away while it ran), and
        // how many rows it did not look at; empty and 0 when every row was looked at.
        QString m_strStopped;
        int m_nNotLookedAt = 0;

        // Rows added although the binding rule doubts them (Doubts::Take): the first
        // kMaxKeptRefusals, in line order, with the findings as the reason; and how many more.
        std::vector<Refusal> m_doubtful;
        int m_nDoubtfulUnlisted = 0;
        // How many of the refused rows were refused for a doubt alone (Doubts::Refuse).
        int m_nRefusedForDoubt = 0;

        int RefusedCount() const { return int(m_refused.size()) + m_nRefusedUnlisted; }
        int DoubtfulCount() const { return int(m_doubtful.size()) + m_nDoubtfulUnlisted; }
        // "line 7: 10.90.0.0 is the network address of its network 10.90.0.0/24", one for
        // each kept doubtful row, then "... and 12 more." when more were taken than kept.
        QStringList DoubtLines() const;
        // "line 7: IP 192.168.0.20 already bound to 00-1A-2B-3C-4D-5E", one for each kept
        // refusal, then "... and 12 more." when more were refused than kept.
        QStringList RefusalLines() const;
        // One message for the operator: what was added and, up to maxListed of them, what
        // was refused and why (only how many with maxListed 0), then the rows taken with a
        // doubt, the same way.
        QString SummaryText(const QString& fileName, int maxListed = 40) const;
    };

    explicit CBindingsImport(CSetupListModel& list, Rule rule = Rule::NewDevices)
        : m_list(list), m_rule(rule) {}

    // Refuses anything but a regular file (a FIFO, a device, a socket) with the reason,
    // without waiting on it: the window, whose start-up and imports must not hang on a pipe
    // that nobody writes to. The server without a window reads a pipe as its plan.
    void SetRegularFilesOnly(bool only) { m_bRegularFilesOnly = only; }

    // Doubts::Take unless set.
    void SetDoubtfulRows(Doubts doubts) { m_doubts = doubts; }

    // How many rows a slice holds at most (kSliceRows unless set; at least 1).
    void SetSliceRows(int rows) { m_nSliceRows = rows < 1 ? 1 : rows; }

    Outcome ImportFile(const QString& path);
    // The same reading and the same rules, from bytes already in memory, all on this thread
    // and in one insertion.
    Outcome ImportBytes(QByteArrayView data);

    // A file as read, before the table is looked at: the rows that read well, as the values
    // the table holds, and the lines that do not.
    struct FileRows {
        struct Row {
            int m_nLine = 0;
            SetupEntry m_entry;
            std::uint32_t m_nTransactionId = bootp::kFixedTransactionId;
            // The binding rule's findings, when it doubts the row; empty for most rows.
            QString m_strDoubt;
        };
        bool m_bRead = false;
        QString m_strError;
        QStringList m_ignoredColumns;
        std::vector<Row> m_rows;
        // Rows that do not read, as an outcome keeps them.
        std::vector<Refusal> m_refused;
        int m_nRefusedUnlisted = 0;
        int m_nRefusedForDoubt = 0;
    };

private:
    // Checks the rows against the table and appends those that may stand there: in slices,
    // one per turn, while the event loop runs, else all at once.
    Outcome HandOver(const FileRows& file);
    // The same in one insertion, on this thread.
    Outcome HandOverAtOnce(const FileRows& file);

    CSetupListModel& m_list;
    Rule m_rule;
    bool m_bRegularFilesOnly = false;
    Doubts m_doubts = Doubts::Take;
    int m_nSliceRows = kSliceRows;
};
