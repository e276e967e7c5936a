/*
 * Feeds rows read from a file into the device table in limited steps, so that a caller can do
 * other work between them. Each step checks rows one by one against the table and the rows
 * gathered so far, collects those that pass in a slice, and appends the slice in one go. Refusals
 * and doubts are listed up to a limit and counted beyond it, and Finish puts them together with
 * what reading the file had already refused.
 */
#include "CImportHandOver.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {
// How many rows are looked at between two looks at the clock: the clock costs more than a
// row does.
constexpr int kRowsPerClockLook = 64;
} // namespace

CImportHandOver::CImportHandOver(CSetupListModel& list, CBindingsImport::Rule rule,
                                 const CBindingsImport::FileRows& file)
    : m_list(list), m_rule(rule), m_file(file) {
    // Grown as rows are added, the lookup would be made anew at each doubling, all in one
    // slice: for a large file, tens of milliseconds.
    m_lineOfBinding.reserve(qsizetype(file.m_rows.size()));
}

bool CImportHandOver::Step(int maxRows, qint64 budgetNs) {
    QElapsedTimer clock;
    clock.start();
    for (int looked = 0; !Done() && looked < maxRows; ++looked) {
        // The clock is not looked at before the first 64 rows are done, so even a budget of 0 gets
        // the import forward.
        if (budgetNs >= 0 && looked > 0 && looked % kRowsPerClockLook == 0 &&
            clock.nsecsElapsed() >= budgetNs)
            break;
        Check(m_file.m_rows[m_nNext++]);
    }
    m_list.AppendRows(std::move(m_slice));
    // AppendRows copies the rows and leaves the slice filled; without a new one the next step
    // would append them again.
    m_slice = CSetupListModel::Contents();
    return !Done();
}

void CImportHandOver::Check(const CBindingsImport::FileRows::Row& row) {
    // Rows gathered but not yet appended count too, or one slice could carry the table past
    // kMaxRows.
    if (m_list.count() + m_slice.count() >= CSetupListModel::kMaxRows) {
        if (Listing())
            Refuse(row.m_nLine, QStringLiteral("the device table is full (%1 bindings)")
                                    .arg(CSetupListModel::kMaxRows));
        else
            RefuseUnlisted();
        return;
    }
    CSetupListModel::Conflict conflict = FindConflict(row.m_entry);
    // Under SavedTable a MAC may stand in several rows with different IPs, so a taken MAC alone
    // does not refuse. It is kept when the IP is taken too, for ConflictText to name.
    if (m_rule == CBindingsImport::Rule::SavedTable && !conflict.IpTaken())
        conflict.m_nMacRow = -1;
    if (conflict.IpTaken() || conflict.MacTaken()) {
        if (Listing())
            Refuse(row.m_nLine, ConflictText(row.m_entry, conflict));
        else
            RefuseUnlisted();
        return;
    }
    // Noted before the slice is appended, so that a later row of the same slice can be told which
    // line it repeats.
    m_lineOfBinding.insert({row.m_entry.m_mac, row.m_entry.m_ip}, row.m_nLine);
    m_slice.Append(row.m_entry, row.m_nTransactionId);
    ++m_nAdded;
    if (!row.m_strDoubt.isEmpty()) {
        if (m_doubtful.size() < std::size_t(CBindingsImport::kMaxKeptRefusals))
            m_doubtful.push_back({row.m_nLine, row.m_strDoubt});
        else
            ++m_nDoubtfulUnlisted;
    }
}

// The table's rows come before the slice's, so a row of the table is always the first.
CSetupListModel::Conflict CImportHandOver::FindConflict(const SetupEntry& entry) const {
    CSetupListModel::Conflict conflict = m_list.FindConflict(entry.m_mac, entry.m_ip);
    if (m_slice.count() == 0)
        return conflict;
    const CSetupListModel::Conflict inSlice = m_slice.FindConflict(entry.m_mac, entry.m_ip);
    // With 100 rows in the table, a hit at slice row 3 becomes index 103, which RowAt turns back.
    const int base = m_list.count();
    const auto after = [base](int& first, int slice) {
        if (first < 0 && slice >= 0)
            first = base + slice;
    };
    after(conflict.m_nIpRow, inSlice.m_nIpRow);
    after(conflict.m_nMacRow, inSlice.m_nMacRow);
    after(conflict.m_nPairRow, inSlice.m_nPairRow);
    return conflict;
}

const CSetupListModel::Row& CImportHandOver::RowAt(int index) const {
    const int base = m_list.count();
    return index < base ? m_list.row(index) : m_slice.row(index - base);
}

int CImportHandOver::LineOf(int index) const {
    const CSetupListModel::Row& row = RowAt(index);
    // -1 means this import has no line for the binding; the texts then say "already bound"
    // instead.
    return m_lineOfBinding.value({row.m_mac, row.m_ip}, -1);
}

QString CImportHandOver::Holder(int index, int column) const {
    if (const int line = LineOf(index); line >= 0)
        return QStringLiteral("repeats line %1").arg(line);
    const CSetupListModel::Row& row = RowAt(index);
    // The text names the other half of the binding: the MAC that holds a taken IP, or the IP of a
    // taken MAC.
    return QStringLiteral("already bound to %1")
        .arg(column == CSetupListModel::ColMac ? row.m_mac.toText() : row.m_ip.toText());
}

QString CImportHandOver::ConflictText(const SetupEntry& entry,
                                      const CSetupListModel::Conflict& conflict) const {
    const QString mac = entry.m_mac.toText();
    const QString ip = entry.m_ip.toText();
    // Both hits on one row mean that this very binding is there already, so one phrase covers it.
    if (conflict.IpTaken() && conflict.m_nIpRow == conflict.m_nMacRow) {
        const int line = LineOf(conflict.m_nIpRow);
        return line >= 0 ? QStringLiteral("repeats line %1").arg(line)
                         : QStringLiteral("%1 is already bound to %2").arg(mac, ip);
    }
    QStringList parts;
    if (conflict.IpTaken())
        parts << QStringLiteral("IP %1 %2")
                     .arg(ip, Holder(conflict.m_nIpRow, CSetupListModel::ColMac));
    if (conflict.MacTaken())
        parts << QStringLiteral("MAC %1 %2")
                     .arg(mac, Holder(conflict.m_nMacRow, CSetupListModel::ColIp));
    return parts.join(QStringLiteral("; "));
}

void CImportHandOver::Refuse(int line, const QString& reason) {
    // Rows are looked at in file order, so the list grows in line order, as the merge in Finish
    // needs.
    m_conflicts.push_back({line, reason});
}

CBindingsImport::Outcome CImportHandOver::Finish() const {
    using Refusal = CBindingsImport::Refusal;
    CBindingsImport::Outcome outcome;
    if (!m_file.m_bRead) {
        outcome.m_strFileError = m_file.m_strError;
        return outcome;
    }
    outcome.m_bRead = true;
    outcome.m_ignoredColumns = m_file.m_ignoredColumns;
    outcome.m_nAdded = m_nAdded;
    outcome.m_nNotLookedAt = RowsLeft();
    // The first refusals of the file, of both kinds, in line order; the rest are counted.
    std::merge(m_file.m_refused.begin(), m_file.m_refused.end(), m_conflicts.begin(),
               m_conflicts.end(), std::back_inserter(outcome.m_refused),
               [](const Refusal& a, const Refusal& b) { return a.m_nLine < b.m_nLine; });
    outcome.m_nRefusedUnlisted = m_file.m_nRefusedUnlisted + m_nConflictsUnlisted;
    outcome.m_nRefusedForDoubt = m_file.m_nRefusedForDoubt;
    outcome.m_doubtful = m_doubtful;
    outcome.m_nDoubtfulUnlisted = m_nDoubtfulUnlisted;
    // Two lists within the limit can pass it together: were it 100, lists of 80 and 50 would make
    // 130, of which the last 30 are cut and counted instead.
    if (outcome.m_refused.size() > std::size_t(CBindingsImport::kMaxKeptRefusals)) {
        outcome.m_nRefusedUnlisted +=
            int(outcome.m_refused.size()) - CBindingsImport::kMaxKeptRefusals;
        outcome.m_refused.resize(CBindingsImport::kMaxKeptRefusals);
    }
    return outcome;
}
