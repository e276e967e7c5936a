#include "CWaitCancel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

} // namespace

class CWaitCancel::Filtering {
public:
    explicit Filtering(CWaitCancel* cancel) : m_cancel(cancel) {
        if (m_cancel)
            QCoreApplication::instance()->installEventFilter(m_cancel);
    }
    ~Filtering() {
        if (m_cancel)
            QCoreApplication::instance()->removeEventFilter(m_cancel);
    }
    Filtering(const Filtering&) = delete;
    Filtering& operator=(const Filtering&) = delete;
    // Armed, the filter holds the input back; unarmed, the event loop does, as it always has.
    QEventLoop::ProcessEventsFlags flags() const {
        return m_cancel ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    }

private:
    CWaitCancel* m_cancel;
};

void CWaitCancel::Arm(QObject* control) {
    m_control = control;
    m_bCancelled = false;
}

void CWaitCancel::Cancel() {
    if (m_bCancelled)
        return;
    m_bCancelled = true;
    emit cancelled();
}

void CWaitCancel::Run(QEventLoop& loop, CWaitCancel* cancel) {
    const bool armed = cancel && cancel->m_control;
    if (armed && cancel->m_bCancelled)
        return;
    QMetaObject::Connection quit;
    if (armed)
        quit = connect(cancel, &CWaitCancel::cancelled, &loop, &QEventLoop::quit);
    const Filtering filtering(armed ? cancel : nullptr);
    loop.exec(filtering.flags());
    if (armed)
        disconnect(quit);
}

void CWaitCancel::ProcessEvents(CWaitCancel* cancel) {
    const Filtering filtering(cancel && cancel->m_control ? cancel : nullptr);
    QCoreApplication::processEvents(filtering.flags());
}

bool CWaitCancel::eventFilter(QObject* watched, QEvent* event) {
    // A window hands its input on to its widgets, where it is looked at.
    if (!m_control || !isInput(event->type()) || watched->isWindowType())
        return false;
    for (QObject* o = watched; o; o = o->parent())
        if (o == m_control)
            return false;
    // Input meant for anything else is dropped: run after the wait, a click would act on
    // what the operator saw before the device answered.
    return true;
}
