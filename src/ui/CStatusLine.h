#pragma once

#include "core/CBindingWatch.h"

#include <QElapsedTimer>
#include <QWidget>

class CTarnwickModel;
class QAction;
class QLabel;
class QTimer;
class QToolButton;

// The line under both lists: the server's state, the chosen interface, the counts and a note
// for a while, then a hint line while something needs the operator (the table not saved, or
// bindings that are not answered). Undo sits at its end while a removal can be put back.
class CStatusLine : public QWidget {
    Q_OBJECT
public:
    CStatusLine(CTarnwickModel& model, QAction* undo, QWidget* parent);

    // Follows the lists and the bound devices from now on; changes are shown together, at
    // most once per frame of the model's frame clock, however fast requests and bindings
    // come, and in the same frame as the request history's new rows.
    void WatchModel();
    // The status line as it reads now (the hint line, when there is one, after a line break).
    QString Text() const;
    // A note after the status line, e.g. "Reboot sent to 10.90.0.20", for a while.
    void ShowNote(const QString& note);
    // Says how many rows a command removed and that they can come back.
    void NoteRemoval(int rows, const QString& what);
    // Why the device table on the disk is behind the one shown; empty once it is saved.
    void SetSaveProblem(const QString& reason);
    // What a device is being asked while no device window shows, painted at once since the
    // wait does not return to the event loop; an empty text puts the status line back.
    void ShowDeviceProgress(const QString& text);
    void ScheduleUpdate();
    void Update();
    // "  |  table: 9 online, 1 other device, 1 not seen, 2 not checked": every row of the
    // table, after "N bound, M online" for the bindings sent in this run; empty while no row
    // was looked at.
    static QString SummaryText(const CBindingWatch::Summary& summary);

private:
    const CBindingWatch::Summary& Summary() const;

    CTarnwickModel& m_model;
    bool m_bUpdatePending = false; // a change waits for the next tick of the frame clock
    qint64 m_nRequestsHeard = 0;
    QString m_strNote;
    QString m_strSaveProblem;
    QLabel* m_statusLine = nullptr;
    QLabel* m_statusHint = nullptr;
    QToolButton* m_btnUndo = nullptr;
    QTimer* m_noteTimer = nullptr;
    static constexpr int kNoteMs = 15000;
    // The table's summary, kept between redraws of a very large table.
    mutable CBindingWatch::Summary m_summary;
    mutable QElapsedTimer m_summaryClock;
    QTimer* m_summaryTimer = nullptr;
    static constexpr int kSummaryEveryRedrawRows = 10000;
    static constexpr int kSummaryEveryMs = 1000;

public:
    // Whether a change waits for the next frame to be shown.
    bool IsUpdatePending() const;
};
