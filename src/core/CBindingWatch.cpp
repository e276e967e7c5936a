#include "CBindingWatch.h"

#include "core/CSetupListModel.h"
#include "core/NeighbourCheck.h"

#include <QDateTime>

namespace {
QString clock(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}
// A look that is not let start (too many at once) is tried again this much later.
constexpr int kLookRetryMs = 200;
} // namespace

CBindingWatch::CBindingWatch(CSetupListModel& list, QObject* parent)
    : QObject(parent), m_list(list) {
    m_clock.start();
    connect(&m_list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { OnRowsInserted(first, last); });
}

CBindingWatch::~CBindingWatch() = default;

void CBindingWatch::Replied(Ipv4Address ip, const MacAddress& mac) {
    auto it = m_watches.find(ip);
    if (it == m_watches.end()) {
        if (!MakeRoom())
            return;
        auto watch = std::make_shared<Watch>();
        watch->m_timer.setSingleShot(true);
        // Never early: a look is due no sooner than the timer's time (see TimerFired).
        watch->m_timer.setTimerType(Qt::PreciseTimer);
        connect(&watch->m_timer, &QTimer::timeout, this, [this, ip] { TimerFired(ip); });
        it = m_watches.insert(ip, watch);
    }
    Watch& watch = *it.value();
    if (watch.m_look) {
        // The look under way was for the binding before; its answer is not waited for.
        watch.m_look->disconnect(this);
        watch.m_look->Stop();
        watch.m_look.release()->deleteLater();
        --m_nLooks;
    }
    // A device that asks again within the same second (it may not have taken its reply yet,
    // or it is flooding) leaves the status text as it was: only the times move.
    const qint64 wallMs = QDateTime::currentMSecsSinceEpoch();
    const bool sameText = watch.m_state == State::Replied && watch.m_mac == mac &&
                          !watch.m_strText.isEmpty() &&
                          wallMs / 1000 == watch.m_nRepliedWallMs / 1000;
    watch.m_mac = mac;
    watch.m_state = State::Replied;
    watch.m_seenMac = MacAddress();
    watch.m_nRepliedWallMs = wallMs;
    watch.m_nRepliedAt = m_clock.elapsed();
    if (m_bLooking)
        LookAfter(watch, m_timing.m_nFirstLookMs);
    else
        watch.m_timer.stop();
    if (sameText) {
        WriteRows(ip, watch);
        return;
    }
    watch.m_strProtocol.clear();
    Publish(ip);
}

// The next look is due ms from now. A timer that is already set to fire before then is left
// alone and waits the rest when it fires; setting a timer again costs more than reading the
// clock, and a device may ask many times a second.
void CBindingWatch::LookAfter(Watch& watch, qint64 ms) {
    watch.m_nLookDueAt = m_clock.elapsed() + ms;
    if (watch.m_timer.isActive() && watch.m_nTimerDueAt <= watch.m_nLookDueAt)
        return;
    watch.m_timer.start(int(ms));
    watch.m_nTimerDueAt = watch.m_nLookDueAt;
}

void CBindingWatch::TimerFired(Ipv4Address ip) {
    const auto it = m_watches.constFind(ip);
    if (it == m_watches.constEnd())
        return;
    Watch& watch = *it.value();
    const qint64 left = watch.m_nLookDueAt - m_clock.elapsed();
    if (left > 0) {
        watch.m_timer.start(int(left));
        watch.m_nTimerDueAt = watch.m_nLookDueAt;
        return;
    }
    Look(ip);
}

// Full: the oldest finished watches go first; while every watch is still looking, a new one
// is not started.
bool CBindingWatch::MakeRoom() {
    if (m_watches.size() < kMaxWatches)
        return true;
    for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
        const Watch& watch = *it.value();
        if (watch.m_state != State::Replied && !watch.m_look && !watch.m_timer.isActive()) {
            m_watches.erase(it);
            return true;
        }
    }
    return false;
}

void CBindingWatch::Look(Ipv4Address ip) {
    const auto it = m_watches.constFind(ip);
    if (it == m_watches.constEnd())
        return;
    Watch& watch = *it.value();
    if (watch.m_look || watch.m_state == State::Online || watch.m_state == State::NotSeen)
        return;
    if (m_nLooks >= kMaxLooksAtOnce) {
        LookAfter(watch, kLookRetryMs);
        return;
    }
    CDeviceDiscovery::Options options;
    options.m_bBroadcast = false;
    options.m_range = {ip};
    options.m_nDurationMs = m_timing.m_nLookMs;
    options.m_nEipPort = m_timing.m_nEipPort;
    options.m_nModbusPort = m_timing.m_nModbusPort;
    options.m_strNeighbourTable.clear();
    watch.m_look = std::make_unique<CDeviceDiscovery>();
    ++m_nLooks;
    connect(watch.m_look.get(), &CDeviceDiscovery::finished, this, [this, ip] { LookDone(ip); });
    if (!watch.m_look->Start(options))
        LookDone(ip);
}

void CBindingWatch::LookDone(Ipv4Address ip) {
    const auto it = m_watches.constFind(ip);
    if (it == m_watches.constEnd())
        return;
    Watch& watch = *it.value();
    if (!watch.m_look)
        return;
    // The discovery is inside its own signal here: it goes at the next turn.
    CDeviceDiscovery* look = watch.m_look.release();
    look->disconnect(this);
    look->deleteLater();
    --m_nLooks;
    // The look took answers from ip alone, so whatever it found is at ip.
    if (!look->Devices().empty() && Found(ip, watch, look->Devices().front()))
        return;
    const qint64 left = m_timing.m_nGiveUpMs - (m_clock.elapsed() - watch.m_nRepliedAt);
    if (left <= 0) {
        if (watch.m_state == State::Replied) {
            watch.m_state = State::NotSeen;
            Publish(ip);
        }
        return;
    }
    LookAfter(watch, std::min<qint64>(m_timing.m_nLookEveryMs, left));
}

// The look's connection has just made the host resolve ip, so its neighbour entry is fresh.
bool CBindingWatch::Found(Ipv4Address ip, Watch& watch, const DiscoveredDevice& device) {
    const NeighbourCheck::Result seen = NeighbourCheck::Look(m_strNeighbourTable, ip, watch.m_mac);
    State state = State::MacUnknown;
    if (seen.finding == NeighbourCheck::Finding::Bound)
        state = State::Online;
    else if (seen.finding == NeighbourCheck::Finding::OtherDevice)
        state = State::OtherDevice;
    const MacAddress seenMac = state == State::OtherDevice ? seen.mac : MacAddress();
    const bool changed = state != watch.m_state || seenMac != watch.m_seenMac;
    watch.m_state = state;
    watch.m_seenMac = seenMac;
    watch.m_strProtocol = device.ProtocolText();
    if (state == State::Online) {
        watch.m_seen = QTime::currentTime();
        Publish(ip);
        return true;
    }
    if (changed)
        Publish(ip);
    return false;
}

QString CBindingWatch::Text(const Watch& watch, Ipv4Address ip) {
    switch (watch.m_state) {
    case State::Replied:
        return QStringLiteral("replied %1")
            .arg(clock(QDateTime::fromMSecsSinceEpoch(watch.m_nRepliedWallMs).time()));
    case State::Online:
        return QStringLiteral("online %1 (%2)").arg(clock(watch.m_seen), watch.m_strProtocol);
    case State::NotSeen:
        return QStringLiteral("not seen at %1").arg(ip.toText());
    case State::OtherDevice:
        return NeighbourCheck::OtherDeviceText(watch.m_seenMac, ip);
    case State::MacUnknown:
        return NeighbourCheck::NoEntryText(ip);
    }
    return {};
}

QString CBindingWatch::StatusText(Ipv4Address ip, const MacAddress& mac) const {
    const auto it = m_watches.constFind(ip);
    if (it == m_watches.constEnd() || it.value()->m_mac != mac)
        return {};
    return it.value()->m_strText;
}

bool CBindingWatch::IsOnline(Ipv4Address ip, const MacAddress& mac) const {
    const auto it = m_watches.constFind(ip);
    return it != m_watches.constEnd() && it.value()->m_mac == mac &&
           it.value()->m_state == State::Online;
}

void CBindingWatch::Publish(Ipv4Address ip) {
    const auto it = m_watches.constFind(ip);
    if (it == m_watches.constEnd())
        return;
    Watch& watch = *it.value();
    watch.m_strText = Text(watch, ip);
    WriteRows(ip, watch);
    emit statusChanged();
}

void CBindingWatch::WriteRows(Ipv4Address ip, const Watch& watch) {
    for (int row : m_list.RowsWithIp(ip))
        if (m_list.row(row).m_mac == watch.m_mac)
            m_list.SetStatusText(row, watch.m_strText);
}

// A binding's row may come after its reply (Add New Device sends first, then adds the row).
void CBindingWatch::OnRowsInserted(int first, int last) {
    for (int row = first; row <= last && row < m_list.count(); ++row) {
        const CSetupListModel::Row& binding = m_list.row(row);
        const QString text = StatusText(binding.m_ip, binding.m_mac);
        if (!text.isEmpty())
            m_list.SetStatusText(row, text);
    }
}

bool CBindingWatch::HasRow(Ipv4Address ip, const MacAddress& mac) const {
    for (int row : m_list.RowsWithIp(ip))
        if (m_list.row(row).m_mac == mac)
            return true;
    return false;
}

int CBindingWatch::BoundCount() const {
    int n = 0;
    for (auto it = m_watches.constBegin(); it != m_watches.constEnd(); ++it)
        n += HasRow(it.key(), it.value()->m_mac) ? 1 : 0;
    return n;
}

int CBindingWatch::OnlineCount() const {
    int n = 0;
    for (auto it = m_watches.constBegin(); it != m_watches.constEnd(); ++it)
        n += it.value()->m_state == State::Online && HasRow(it.key(), it.value()->m_mac);
    return n;
}
