/*
 * Sends a reset to a device and puts off removing its rows until the device is heard again or a
 * timer runs out. Each watched MAC has one entry in m_pending with its own timer. A request from
 * that MAC and the timeout both take the entry out, so whichever comes first settles the matter.
 */
#include "CResetWatch.h"

#include "core/CDeviceTableCommands.h"
#include "core/CTarnwickModel.h"

#include <algorithm>
#include <vector>

CResetWatch::CResetWatch(CTarnwickModel& model, QObject* parent) : QObject(parent), m_model(model) {
    // Direct: the rows go before the same request is looked up in the table.
    connect(&m_model, &CTarnwickModel::requestFrom, this, &CResetWatch::OnRequestFrom,
            Qt::DirectConnection);
}

int CResetWatch::ResetDevice(const MacAddress& mac) {
    const int rows = int(m_model.setupList().RowsWithMac(mac).size());
    m_model.SendReset(mac);
    if (rows > 0)
        Watch(mac, std::nullopt);
    return rows;
}

bool CResetWatch::ResetSelected() {
    const CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    if (row < 0)
        return false;
    const SetupEntry entry = list.row(row);
    m_model.SendReset(entry.m_mac);
    // The entry itself is kept, not its row number, which may shift before the device answers.
    Watch(entry.m_mac, entry);
    return true;
}

void CResetWatch::Watch(const MacAddress& mac, const std::optional<SetupEntry>& only) {
    // A second reset of the same device waits afresh, and removes what either asked for.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->mac == mac) {
            if (it->only != only)
                it->only.reset();
            it->timer->start(m_nAnswerWaitMs);
            return;
        }
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] { OnTimeout(timer); });
    m_pending.push_back({mac, only, timer});
    timer->start(m_nAnswerWaitMs);
}

void CResetWatch::OnRequestFrom(const MacAddress& mac) {
    const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                 [&](const Pending& p) { return p.mac == mac; });
    if (it == m_pending.end())
        return;
    // A copy, as erasing destroys the entry. It is erased before the signal, so a slot that resets
    // the device again starts a new watch.
    const Pending done = *it;
    m_pending.erase(it);
    // If the timer still fires before it is deleted, OnTimeout finds no entry and returns.
    done.timer->deleteLater();
    // The rows as they stand now: the table may have changed while the device restarted.
    CSetupListModel& list = m_model.setupList();
    std::vector<int> rows = list.RowsWithMac(mac);
    if (done.only)
        std::erase_if(rows, [&](int row) { return !(list.row(row) == *done.only); });
    // Equal rows may stand more than once; one was selected, so one goes.
    if (done.only && rows.size() > 1)
        rows.resize(1);
    const int removed = m_model.setupUndo().Remove(rows, CDeviceTableCommands::kResetWhat);
    emit answered(mac, removed);
}

void CResetWatch::OnTimeout(QTimer* timer) {
    const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                 [&](const Pending& p) { return p.timer == timer; });
    if (it == m_pending.end())
        return;
    const MacAddress mac = it->mac;
    m_pending.erase(it);
    // This runs inside the timer's own signal, so deleting it outright would pull it from under
    // the call.
    timer->deleteLater();
    emit unanswered(mac);
}
