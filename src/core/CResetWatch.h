#pragma once

#include "common/MacAddress.h"
#include "core/SetupEntry.h"

#include <QObject>
#include <QTimer>

#include <list>
#include <optional>

class CTarnwickModel;

// "Reset with Network Default" that knows whether it worked. The reset datagram goes out as
// it always has; a device that took it forgets its address and asks for one at once, so its
// binding is removed only when its next request comes in. A device that is off never asks:
// its rows stay, and the window says so, instead of losing a binding to a reset that never
// arrived. The removal happens before that request is looked up, so the request is not
// answered with the address the reset took away.
class CResetWatch : public QObject {
    Q_OBJECT
public:
    // How long the reset device has to ask again.
    static constexpr int kAnswerWaitMs = 5000;

    explicit CResetWatch(CTarnwickModel& model, QObject* parent = nullptr);

    // Sends the reset to mac and watches for its answer; then every row of that MAC goes.
    // The rows the answer will remove; 0 (and nothing watched) when there are none.
    int ResetDevice(const MacAddress& mac);
    // Sends the reset for the first selected row and watches for its answer; then that row
    // goes. False when no row is selected.
    bool ResetSelected();
    // Resets whose device has not asked yet.
    int pending() const { return int(m_pending.size()); }
    void SetAnswerWaitMs(int ms) { m_nAnswerWaitMs = ms; }

signals:
    // The device asked again; removed rows went, and Undo can put them back.
    void answered(const MacAddress& mac, int removed);
    // It did not within the wait; its rows are kept.
    void unanswered(const MacAddress& mac);

private:
    struct Pending {
        MacAddress mac;
        std::optional<SetupEntry> only; // the one row to remove; every row of mac when none
        QTimer* timer = nullptr;
    };
    void Watch(const MacAddress& mac, const std::optional<SetupEntry>& only);
    void OnRequestFrom(const MacAddress& mac);
    void OnTimeout(QTimer* timer);

    CTarnwickModel& m_model;
    std::list<Pending> m_pending;
    int m_nAnswerWaitMs = kAnswerWaitMs;
};
