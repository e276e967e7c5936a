#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// One clock for everything a window shows: whoever has something new asks for the next
// frame, and all are told at the same tick, so their changes reach the screen in one
// repaint rather than one each.
//
// A change after a quiet moment is shown kFrameMs later. While changes keep coming, as in a
// storm of requests, the ticks come kBusyFrameMs apart: twenty pictures a second are more
// than anyone reads of a list that scrolls on its own, and a window painting sixty of them
// would take a tenth of a core at a hundred requests a second.
class CFrameClock : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;
    static constexpr int kBusyFrameMs = 50;

    explicit CFrameClock(QObject* parent = nullptr);

    // Asks for a tick kFrameMs from the first request, and no sooner than kBusyFrameMs after
    // the last tick; later requests join it.
    void Schedule();
    bool IsScheduled() const { return m_timer.isActive(); }

signals:
    void tick();

private:
    QTimer m_timer;
    QElapsedTimer m_lastTick;
};
