/*
 * Starts a check of every binding in the list, a few rows per timer tick, so that a long list does
 * not start all its looks at once. m_nNext is the row to go on from and -1 when no run is on.
 * Summarize is separate from the run and counts whatever states the watch holds at that moment.
 */
#include "CBindingCheckAll.h"

#include "core/CBindingWatch.h"
#include "core/CSetupListModel.h"

#include <algorithm>

CBindingCheckAll::CBindingCheckAll(CSetupListModel& list, CBindingWatch& watch)
    : m_list(list), m_watch(watch) {
    connect(&m_timer, &QTimer::timeout, this, &CBindingCheckAll::Tick);
}

// Calling this during a run begins again at row 0 on the timer already going. The direct Tick()
// spares the first rows a wait of one interval.
void CBindingCheckAll::Start() {
    m_nNext = 0;
    if (!m_timer.isActive())
        m_timer.start(std::max(1, m_watch.timing().m_nCheckTickMs));
    Tick();
}

void CBindingCheckAll::Stop() {
    m_timer.stop();
    m_nNext = -1;
}

void CBindingCheckAll::Tick() {
    int started = 0;
    // Only checks that CheckBinding really starts use up the tick's share. At the limit of looks
    // m_nNext stays put, and the next tick resumes at that row.
    while (m_nNext >= 0 && m_nNext < m_list.count() &&
           started < m_watch.timing().m_nChecksPerTick &&
           m_watch.LookCount() < CBindingWatch::kMaxLooksAtOnce) {
        const CSetupListModel::Row& row = m_list.row(m_nNext++);
        started += m_watch.CheckBinding(row.m_ip, row.m_mac) ? 1 : 0;
    }
    // An empty list stops here on the first tick. Otherwise the run ends once the last row has
    // been handed over, while looks may still be going on.
    if (m_nNext < 0 || m_nNext >= m_list.count())
        Stop();
}

CBindingCheckAll::Summary CBindingCheckAll::Summarize(const CSetupListModel& list,
                                                      const CBindingWatch& watch) {
    using State = CBindingWatch::State;
    Summary summary;
    for (int index = 0; index < list.count(); ++index) {
        const CSetupListModel::Row& row = list.row(index);
        // A binding the watch has no state for counts as not checked.
        switch (watch.StateOf(row.m_ip, row.m_mac).value_or(State::Checking)) {
        case State::Online:
            ++summary.online;
            break;
        case State::OtherDevice:
            ++summary.otherDevice;
            break;
        case State::NotSeen:
            ++summary.notSeen;
            break;
        case State::MacUnknown:
        case State::Unverified:
            ++summary.notVerified;
            break;
        case State::Replied:
        case State::Checking:
            ++summary.notChecked;
            break;
        }
    }
    return summary;
}
