/*
 * Moves rows between the device table and a deque of removal steps, newest at the back. Clearing
 * is a removal of every index, so it takes the same path into the deque. Undo pops the newest step
 * and hands the model the rows it can still take. Both directions renumber afterwards, since the
 * model's own take and restore leave numbers alone.
 */
#include "CSetupListUndo.h"

#include <QSet>

#include <numeric>

namespace {
QString bindings(int n) {
    return n == 1 ? QStringLiteral("1 binding") : QStringLiteral("%1 bindings").arg(n);
}
} // namespace

int CSetupListUndo::Remove(const std::vector<int>& rows, const QString& what) {
    std::vector<CSetupListModel::TakenRow> taken = m_list.TakeRows(rows);
    // Nothing taken means no step, so an empty removal cannot push out an older one.
    if (taken.empty())
        return 0;
    m_list.RenumberSetupRows();
    // Counted before the move below gives the rows away.
    const int n = int(taken.size());
    Keep({what, std::move(taken)});
    return n;
}

int CSetupListUndo::Clear(const QString& what) {
    std::vector<int> all(std::size_t(m_list.count()));
    std::iota(all.begin(), all.end(), 0);
    return Remove(all, what);
}

void CSetupListUndo::Keep(Step step) {
    m_steps.push_back(std::move(step));
    while (m_steps.size() > std::size_t(kMaxSteps))
        m_steps.pop_front();
    emit changed();
}

QString CSetupListUndo::UndoText() const {
    if (m_steps.empty())
        return {};
    const Step& last = m_steps.back();
    return QStringLiteral("%1: %2").arg(last.m_strWhat, bindings(int(last.m_rows.size())));
}

CSetupListUndo::Outcome CSetupListUndo::Undo() {
    Outcome outcome;
    if (m_steps.empty())
        return outcome;
    Step step = std::move(m_steps.back());
    // The step is gone from here on, so rows refused below cannot be undone later.
    m_steps.pop_back();
    std::vector<CSetupListModel::TakenRow> back;
    back.reserve(step.m_rows.size());
    // Rows go back in index order; a later one is checked against the earlier ones too.
    QSet<Ipv4Address> ips;
    for (CSetupListModel::TakenRow& taken : step.m_rows) {
        const Ipv4Address ip = taken.m_row.m_ip;
        // FindConflict sees only rows in the table, so ips covers those still waiting in back: of
        // two taken rows sharing an address, the first returns.
        if (m_list.FindConflict(taken.m_row.m_mac, ip).IpTaken() || ips.contains(ip) ||
            m_list.count() + int(back.size()) >= CSetupListModel::kMaxRows) {
            ++outcome.m_nRefused;
            continue;
        }
        ips.insert(ip);
        back.push_back(std::move(taken));
    }
    outcome.m_nRestored = int(back.size());
    m_list.RestoreRows(std::move(back));
    m_list.RenumberSetupRows();
    outcome.m_strText =
        QStringLiteral("%1 put back (%2)").arg(bindings(outcome.m_nRestored), step.m_strWhat);
    if (outcome.m_nRefused > 0)
        outcome.m_strText += QStringLiteral("; %1 not: their addresses are bound again")
                                 .arg(bindings(outcome.m_nRefused));
    emit changed();
    return outcome;
}
