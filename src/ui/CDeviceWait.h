#pragma once

#include <QString>

#include <memory>

class CWaitCancel;
class QDialog;
class QTimer;
class QWidget;

// One cancellable wait for a device, for as long as this lives: a small window with what is
// awaited and a Cancel button comes up once the wait has lasted kShowAfterMs, and its Cancel
// (or Escape, or its close box) ends the wait at once. The rest of the program's input waits,
// as it does for every device operation. Without a cancel (null) this does nothing.
class CDeviceWait {
public:
    static constexpr int kShowAfterMs = 300;

    // owner: the window the box shows over unless a modal window is open, which it then
    // belongs to (a box of another window would not take the operator's click).
    CDeviceWait(CWaitCancel* cancel, QWidget* owner, const QString& text);
    ~CDeviceWait();
    CDeviceWait(const CDeviceWait&) = delete;
    CDeviceWait& operator=(const CDeviceWait&) = delete;

    // The operator cancelled this wait.
    bool Cancelled() const;

private:
    CWaitCancel* m_cancel;
    std::unique_ptr<QDialog> m_box;
    QTimer* m_showTimer = nullptr;
};
