/*
 * Turns any number of requests into one tick by a single-shot timer.
 */
#include "CFrameClock.h"

#include <algorithm>

CFrameClock::CFrameClock(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_lastTick.start();
        emit tick();
    });
}

void CFrameClock::Schedule() {
    if (m_timer.isActive())
        return;
    const int sinceTick = m_lastTick.isValid() ? int(m_lastTick.elapsed()) : kBusyFrameMs;
    // 20 ms after a tick the wait is 30 ms; after 40 ms, 16.
    m_timer.start(std::max(kFrameMs, kBusyFrameMs - sinceTick));
}
