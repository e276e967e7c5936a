#pragma once

#include "core/CBindingsImport.h"
#include "core/CSetupListModel.h"

#include <QHash>

#include <cstddef>
#include <utility>
#include <vector>

// Checks a file's rows against the table and hands those that may stand there over to it, a
// slice at a time. A slice is checked against the table as it stands when the slice is made
// (the rows this import appended before it, and whatever else changed meanwhile) and against
// its own earlier rows, and then goes in as one insertion: after each slice the table, its
// lookups and its views agree, and the duplicate rules have held against the live table.
class CImportHandOver {
public:
    // file must outlive this; so must list, until the last Step.
    CImportHandOver(CSetupListModel& list, CBindingsImport::Rule rule,
                    const CBindingsImport::FileRows& file);

    // Looks at the next rows, at most maxRows of them, or until budgetNs nanoseconds have
    // gone on it (a budget below 0 is no budget), and appends those that may stand in the
    // table. True while rows are left to look at.
    bool Step(int maxRows, qint64 budgetNs);
    bool Done() const { return m_nNext >= m_file.m_rows.size(); }
    int RowsLeft() const { return int(m_file.m_rows.size() - m_nNext); }
    // Everything the rows looked at came to, refusals of the file and of the table merged
    // in line order.
    CBindingsImport::Outcome Finish() const;

private:
    // Looks at one row against the table and the slice gathered so far.
    void Check(const CBindingsImport::FileRows::Row& row);
    // The conflict rule over the table and the slice after it, as if they were one table.
    CSetupListModel::Conflict FindConflict(const SetupEntry& entry) const;
    const CSetupListModel::Row& RowAt(int index) const;
    QString ConflictText(const SetupEntry& entry, const CSetupListModel::Conflict& conflict) const;
    // "repeats line 7" when this import added the row at index, else "already bound to ...".
    QString Holder(int index, int column) const;
    int LineOf(int index) const;
    void Refuse(int line, const QString& reason);
    void RefuseUnlisted() { ++m_nConflictsUnlisted; }
    bool Listing() const {
        return m_conflicts.size() < std::size_t(CBindingsImport::kMaxKeptRefusals);
    }

    CSetupListModel& m_list;
    CBindingsImport::Rule m_rule;
    const CBindingsImport::FileRows& m_file;
    std::size_t m_nNext = 0; // the next row of the file to look at
    CSetupListModel::Contents m_slice;
    int m_nAdded = 0;
    // Refusals by the table, kept as the file's own refusals are.
    std::vector<CBindingsImport::Refusal> m_conflicts;
    int m_nConflictsUnlisted = 0;
    // The rows added although the binding rule doubts them.
    std::vector<CBindingsImport::Refusal> m_doubtful;
    int m_nDoubtfulUnlisted = 0;
    // The file line of each binding this import added. Keyed by the binding, not by its row:
    // rows removed between slices move the rows after them.
    QHash<std::pair<MacAddress, Ipv4Address>, int> m_lineOfBinding;
};
