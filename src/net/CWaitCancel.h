#pragma once

#include <QObject>

class QEventLoop;

// The operator's one way out of a wait for a device. The waits take socket, timer and paint
// events but hold the operator's input back until the operation ends; while a Cancel control
// is armed, its own input (and only its) reaches it during the waits, and its Cancel ends the
// wait at once: the operation fails as cancelled and sends nothing more.
class CWaitCancel : public QObject {
    Q_OBJECT
public:
    explicit CWaitCancel(QObject* parent = nullptr) : QObject(parent) {}

    // From now on the waits let the input meant for control or its children through, and
    // forget a cancel of an earlier operation.
    void Arm(QObject* control);
    // The waits hold all input back again; whether this operation was cancelled is kept.
    void Disarm() { m_control = nullptr; }
    void Cancel();
    // Cancelled since the last Arm.
    bool Cancelled() const { return m_bCancelled; }
    // Cancelled while armed: the operation under way is to stop.
    bool Stops() const { return m_control != nullptr && m_bCancelled; }

    // Runs loop with the input the waits allow: loop ends when it quits or on a cancel.
    static void Run(QEventLoop& loop, CWaitCancel* cancel);
    // One pass over the pending events, with the input the waits allow.
    static void ProcessEvents(CWaitCancel* cancel);
    static bool Stops(const CWaitCancel* cancel) { return cancel && cancel->Stops(); }

signals:
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Installed on the application only during a wait, so a message box between two waits
    // gets its input as always.
    class Filtering;

    QObject* m_control = nullptr;
    bool m_bCancelled = false;
};
