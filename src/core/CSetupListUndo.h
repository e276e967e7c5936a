#pragma once

#include "core/CSetupListModel.h"

#include <QObject>
#include <QString>

#include <deque>
#include <vector>

// The table's removals, kept so that one key puts them back: "Clear History", Delete and the
// resets remove rows at once and without a question, so a slip must cost nothing. The last
// kMaxSteps removals are kept; Undo puts back the newest first.
class CSetupListUndo : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxSteps = 16;

    explicit CSetupListUndo(CSetupListModel& list, QObject* parent = nullptr)
        : QObject(parent), m_list(list) {}

    // Removes the rows at these indexes, renumbers the rest and keeps what was removed under
    // what (the command's name, "Delete Device"). Returns how many rows went.
    int Remove(const std::vector<int>& rows, const QString& what);
    // Removes every row, as Remove does.
    int Clear(const QString& what);

    bool CanUndo() const { return !m_steps.empty(); }
    // "Clear History: 12 bindings", what Undo would put back; empty when nothing is kept.
    QString UndoText() const;

    struct Outcome {
        int m_nRestored = 0;
        // Rows not put back because another row holds their IP address now.
        int m_nRefused = 0;
        // For the status line: "12 bindings put back (Clear History)", and why any were not.
        QString m_strText;
    };
    // Puts the newest removal back, each row at its old place as far as the table reaches.
    // A row whose IP address another row holds now stays out, as the table allows each
    // address once.
    Outcome Undo();

signals:
    // What can be undone has changed.
    void changed();

private:
    struct Step {
        QString m_strWhat;
        std::vector<CSetupListModel::TakenRow> m_rows;
    };
    void Keep(Step step);

    CSetupListModel& m_list;
    std::deque<Step> m_steps;
};
