#pragma once

#include <QObject>
#include <QTimer>

class CBindingWatch;
class CSetupListModel;

// Check All: one look for every row of the table, kept bindings of a run before included, so
// their Status comes back without a request from the device. A few rows a tick start a look
// through the watch, and none while the looks under way are at the watch's bound: the rows
// wait their turn in a cursor over the table, not as looks in a queue, so a table of ten
// thousand rows costs neither a freeze nor a flood. A row not yet looked at keeps its text.
class CBindingCheckAll : public QObject {
    Q_OBJECT
public:
    // How the table's rows stand, for the status line. A row is counted by the watch of its
    // address and MAC; a row without one, or not looked at yet, is not checked.
    struct Summary {
        int online = 0;
        int otherDevice = 0;
        int notSeen = 0;
        int notVerified = 0; // answering, its MAC not known or not verified
        int notChecked = 0;
    };

    CBindingCheckAll(CSetupListModel& list, CBindingWatch& watch);

    // From the first row again when a check is under way.
    void Start();
    void Stop();
    bool IsRunning() const { return m_nNext >= 0; }

    // One hash look-up a row; it runs when the status line is redrawn, not for each look.
    static Summary Summarize(const CSetupListModel& list, const CBindingWatch& watch);

private:
    void Tick();

    CSetupListModel& m_list;
    CBindingWatch& m_watch;
    int m_nNext = -1; // the next row to look at; -1 when no check is under way
    QTimer m_timer;
};
