#include "CBindingWatch.h"

#include "core/CBindingCheckAll.h"
#include "core/CSetupListModel.h"

#include <QDateTime>

#include <vector>

namespace {
QString clock(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}
// A look that is not let start (too many at once) is tried again this much later.
constexpr int kLookRetryMs = 200;
} // namespace

CBindingWatch::CBindingWatch(CSetupListModel& list, QObject* parent)
    : QObject(parent), m_list(list), m_checkAll(std::make_unique<CBindingCheckAll>(list, *this)) {
    m_clock.start();
    m_timer.setSingleShot(true);
    // Never early: a look is due no sooner than the timer's time (see TimerFired).
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CBindingWatch::TimerFired);
    connect(&m_list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { OnRowsInserted(first, last); });
}

CBindingWatch::~CBindingWatch() = default;

void CBindingWatch::SetLooking(bool looking) {
    m_bLooking = looking;
    if (looking)
        return;
    for (auto& watch : m_watches)
        StopLook(*watch);
    m_watches.clear();
    m_byAge.clear();
    m_looksDue.clear();
    m_timer.stop();
    m_checkAll->Stop();
}

void CBindingWatch::Forget(Watch& watch) {
    StopLook(watch);
    Dequeue(watch);
}

void CBindingWatch::StopLook(Watch& watch) {
    // The look under way was for the binding before; its answer is not waited for.
    if (watch.m_look) {
        watch.m_look->disconnect(this);
        watch.m_look->Stop();
        watch.m_look.release()->deleteLater();
        CountLook(-1);
    }
    if (watch.m_linkRead) {
        watch.m_linkRead->disconnect(this);
        watch.m_linkRead->Stop();
        watch.m_linkRead.release()->deleteLater();
        CountLook(-1);
    }
}

// A look and the Ethernet Link read that may follow it count alike against the bound.
void CBindingWatch::CountLook(int delta) {
    m_nLooks += delta;
    m_nMostLooks = std::max(m_nMostLooks, m_nLooks);
}

CBindingWatch::Watch& CBindingWatch::WatchFor(Ipv4Address ip) {
    auto it = m_watches.find(ip);
    if (it == m_watches.end()) {
        MakeRoom();
        auto watch = std::make_shared<Watch>();
        watch->m_age = m_byAge.insert(m_byAge.end(), ip);
        it = m_watches.insert(ip, watch);
    }
    Watch& watch = *it.value();
    m_byAge.splice(m_byAge.end(), m_byAge, watch.m_age);
    return watch;
}

void CBindingWatch::Replied(Ipv4Address ip, const MacAddress& mac) {
    if (!m_bLooking) {
        RepliedUnwatched(ip, mac);
        return;
    }
    Watch& watch = WatchFor(ip);
    StopLook(watch);
    watch.m_bCheck = false;
    watch.m_bReplied = true;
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
    LookAfter(ip, watch, m_timing.m_nFirstLookMs);
    if (sameText) {
        WriteRows(ip, watch);
        return;
    }
    watch.m_strProtocol.clear();
    Publish(ip);
}

// The local time is made into text once a second and shared by every reply in it: asking for
// it has the C library look at the time zone each time, which a storm of replies would feel.
const QString& CBindingWatch::RepliedText(qint64 wallMs) {
    if (wallMs / 1000 != m_nTextSecond) {
        m_nTextSecond = wallMs / 1000;
        m_strRepliedText =
            QStringLiteral("replied %1").arg(clock(QDateTime::fromMSecsSinceEpoch(wallMs).time()));
    }
    return m_strRepliedText;
}

// Nothing is kept for the device: its rows take the text of the second.
void CBindingWatch::RepliedUnwatched(Ipv4Address ip, const MacAddress& mac) {
    const QString& text = RepliedText(QDateTime::currentMSecsSinceEpoch());
    m_lastIp = ip;
    m_lastMac = mac;
    m_strLastText = text;
    bool changed = true; // a reply for no row is news too: its row may come
    for (int row : m_list.RowsWithIp(ip)) {
        const CSetupListModel::Row& binding = m_list.row(row);
        if (binding.m_mac != mac)
            continue;
        changed = binding.m_strStatus != text;
        m_list.SetStatusText(row, text);
    }
    if (changed)
        emit statusChanged();
}

// The next look is due ms from now. A watch whose place in the queue comes before then keeps
// it and waits the rest when it comes up: a device may ask many times a second, and reading
// the clock costs less than moving it in the queue each time.
void CBindingWatch::LookAfter(Ipv4Address ip, Watch& watch, qint64 ms) {
    watch.m_nLookDueAt = m_clock.elapsed() + ms;
    if (watch.m_bQueued && watch.m_queued->first <= watch.m_nLookDueAt)
        return;
    Dequeue(watch);
    Queue(ip, watch);
    ArmTimer();
}

void CBindingWatch::Queue(Ipv4Address ip, Watch& watch) {
    // Replies put their looks a whole first delay off, so a new place is almost always the
    // last one, which the hint makes constant time.
    watch.m_queued = m_looksDue.emplace_hint(m_looksDue.end(), watch.m_nLookDueAt, ip);
    watch.m_bQueued = true;
}

void CBindingWatch::Dequeue(Watch& watch) {
    if (!watch.m_bQueued)
        return;
    m_looksDue.erase(watch.m_queued);
    watch.m_bQueued = false;
}

void CBindingWatch::ArmTimer() {
    if (m_looksDue.empty()) {
        m_timer.stop();
        return;
    }
    const qint64 first = m_looksDue.begin()->first;
    if (m_timer.isActive() && m_nTimerDueAt <= first)
        return;
    m_timer.start(int(std::max<qint64>(0, first - m_clock.elapsed())));
    m_nTimerDueAt = first;
}

void CBindingWatch::TimerFired() {
    const qint64 now = m_clock.elapsed();
    // The looks due are taken out first and started after: a look that cannot start puts
    // itself back in the queue, and it must not come round again in this same turn.
    std::vector<Ipv4Address> due;
    while (!m_looksDue.empty() && m_looksDue.begin()->first <= now) {
        const Ipv4Address ip = m_looksDue.begin()->second;
        m_looksDue.erase(m_looksDue.begin());
        const auto it = m_watches.constFind(ip);
        if (it == m_watches.constEnd())
            continue;
        Watch& watch = *it.value();
        watch.m_bQueued = false;
        if (watch.m_nLookDueAt > now)
            Queue(ip, watch); // replied to again since it was queued
        else
            due.push_back(ip);
    }
    for (Ipv4Address ip : due)
        Look(ip);
    ArmTimer();
}

// Full: the watch replied to longest ago goes, whatever it is doing; its rows keep their text.
void CBindingWatch::MakeRoom() {
    while (!m_byAge.empty() && m_watches.size() >= m_nMaxWatches) {
        const auto it = m_watches.find(m_byAge.front());
        m_byAge.pop_front();
        if (it == m_watches.end())
            continue;
        Forget(*it.value());
        m_watches.erase(it);
    }
}

void CBindingWatch::Look(Ipv4Address ip) {
    const auto it = m_watches.constFind(ip);
    if (it == m_watches.constEnd())
        return;
    Watch& watch = *it.value();
    if (watch.m_look || watch.m_linkRead || watch.m_state == State::Online ||
        watch.m_state == State::NotSeen)
        return;
    if (m_nLooks >= kMaxLooksAtOnce) {
        LookAfter(ip, watch, kLookRetryMs);
        return;
    }
    StartLook(ip, watch);
}

void CBindingWatch::StartLook(Ipv4Address ip, Watch& watch) {
    CDeviceDiscovery::Options options;
    options.m_bBroadcast = false;
    options.m_range = {ip};
    options.m_nDurationMs = m_timing.m_nLookMs;
    options.m_nEipPort = m_timing.m_nEipPort;
    options.m_nModbusPort = m_timing.m_nModbusPort;
    options.m_strNeighbourTable.clear();
    watch.m_look = std::make_unique<CDeviceDiscovery>();
    CountLook(+1);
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
    CountLook(-1);
    // The look took answers from ip alone, so whatever it found is at ip.
    if (!look->Devices().empty()) {
        const DiscoveredDevice& device = look->Devices().front();
        Found(ip, watch, device.m_bEtherNetIp, device.ProtocolText());
        return;
    }
    if (watch.m_bCheck) {
        watch.m_state = State::NotSeen;
        Publish(ip);
        return;
    }
    NextLook(ip, watch);
}

void CBindingWatch::NextLook(Ipv4Address ip, Watch& watch) {
    if (watch.m_bCheck || watch.m_state == State::Online)
        return;
    const qint64 left = m_timing.m_nGiveUpMs - (m_clock.elapsed() - watch.m_nRepliedAt);
    if (left <= 0) {
        if (watch.m_state == State::Replied) {
            watch.m_state = State::NotSeen;
            Publish(ip);
        }
        return;
    }
    LookAfter(ip, watch, std::min<qint64>(m_timing.m_nLookEveryMs, left));
}

// The look's connection has just made the host resolve ip, so its neighbour entry is fresh.
// Without one, an EtherNet/IP device is asked for its own MAC; that read counts as part of
// the look, and the finding waits for it.
void CBindingWatch::Found(Ipv4Address ip, Watch& watch, bool etherNetIp, const QString& protocol) {
    watch.m_strProtocol = protocol;
    const NeighbourCheck::Result seen = NeighbourCheck::Look(m_strNeighbourTable, ip, watch.m_mac);
    if (seen.finding == NeighbourCheck::Finding::NoEntry && etherNetIp) {
        auto read = std::make_unique<CLinkAddressRead>();
        connect(read.get(), &CLinkAddressRead::finished, this, [this, ip] { LinkReadDone(ip); });
        if (read->Start(ip, m_timing.m_nEipTcpPort, m_timing.m_nLinkReadMs)) {
            watch.m_linkRead = std::move(read);
            CountLook(+1);
            return;
        }
    }
    Settle(ip, watch, seen, etherNetIp);
}

void CBindingWatch::LinkReadDone(Ipv4Address ip) {
    const auto it = m_watches.constFind(ip);
    if (it == m_watches.constEnd())
        return;
    Watch& watch = *it.value();
    if (!watch.m_linkRead)
        return;
    CLinkAddressRead* read = watch.m_linkRead.release();
    read->disconnect(this);
    read->deleteLater();
    CountLook(-1);
    const std::optional<MacAddress> reported = read->mac();
    const NeighbourCheck::Result seen = NeighbourCheck::Confirm(
        m_strNeighbourTable, ip, watch.m_mac, [&reported] { return reported; });
    Settle(ip, watch, seen, true);
}

void CBindingWatch::Settle(Ipv4Address ip, Watch& watch, const NeighbourCheck::Result& seen,
                           bool etherNetIp) {
    State state = etherNetIp ? State::MacUnknown : State::Unverified;
    if (seen.finding == NeighbourCheck::Finding::Bound)
        state = State::Online;
    else if (seen.finding == NeighbourCheck::Finding::OtherDevice)
        state = State::OtherDevice;
    const MacAddress seenMac = state == State::OtherDevice ? seen.mac : MacAddress();
    const bool changed = state != watch.m_state || seenMac != watch.m_seenMac || watch.m_bCheck;
    watch.m_state = state;
    watch.m_seenMac = seenMac;
    if (state == State::Online)
        watch.m_seen = QTime::currentTime();
    if (changed || state == State::Online)
        Publish(ip);
    NextLook(ip, watch);
}

void CBindingWatch::CheckAll() {
    if (m_bLooking)
        m_checkAll->Start();
}

bool CBindingWatch::IsCheckingAll() const {
    return m_checkAll->IsRunning();
}

// One address is one watch: a reply's watch looks there already, and of the rows that share
// an address the first is the one looked for.
bool CBindingWatch::CheckBinding(Ipv4Address ip, const MacAddress& mac) {
    if (!m_bLooking || m_nLooks >= kMaxLooksAtOnce)
        return false;
    if (const auto it = m_watches.constFind(ip); it != m_watches.constEnd()) {
        const Watch& held = *it.value();
        if (held.m_look || held.m_linkRead || held.m_state == State::Replied)
            return false;
    }
    Watch& watch = WatchFor(ip);
    if (watch.m_mac != mac) {
        watch.m_state = State::Checking;
        watch.m_strText.clear();
        watch.m_seenMac = MacAddress();
        watch.m_bReplied = false;
    }
    Dequeue(watch);
    watch.m_mac = mac;
    watch.m_bCheck = true;
    StartLook(ip, watch);
    return true;
}

void CBindingWatch::TakeFinding(Ipv4Address ip, const MacAddress& boundMac, bool etherNetIp,
                                bool modbus) {
    if (!m_bLooking || !HasRow(ip, boundMac))
        return;
    Watch& watch = WatchFor(ip);
    // A reply's watch for this binding goes on with its series; anything else is a check.
    if (watch.m_mac != boundMac || watch.m_bCheck || watch.m_state != State::Replied) {
        if (watch.m_mac != boundMac) {
            watch.m_seenMac = MacAddress();
            watch.m_bReplied = false;
        }
        watch.m_bCheck = true;
        Dequeue(watch);
    }
    StopLook(watch);
    watch.m_mac = boundMac;
    DiscoveredDevice device;
    device.m_bEtherNetIp = etherNetIp;
    device.m_bModbus = modbus;
    Found(ip, watch, etherNetIp, device.ProtocolText());
}

void CBindingWatch::TakeDiscovered(const DiscoveredDevice& device) {
    if (!m_bLooking || !device.m_identity.mac)
        return;
    TakeFinding(device.m_ip, *device.m_identity.mac, device.m_bEtherNetIp, device.m_bModbus);
}

QString CBindingWatch::Text(const Watch& watch, Ipv4Address ip) {
    switch (watch.m_state) {
    case State::Replied:
        return RepliedText(watch.m_nRepliedWallMs);
    case State::Online:
        return QStringLiteral("online %1 (%2)").arg(clock(watch.m_seen), watch.m_strProtocol);
    case State::NotSeen:
        return QStringLiteral("not seen at %1").arg(ip.toText());
    case State::OtherDevice:
        return NeighbourCheck::OtherDeviceText(watch.m_seenMac, ip);
    case State::MacUnknown:
        return NeighbourCheck::NoEntryText(ip);
    case State::Unverified:
        return QStringLiteral("answering at %1, not verified (%2)")
            .arg(ip.toText(), watch.m_strProtocol);
    case State::Checking:
        return watch.m_strText;
    }
    return {};
}

QString CBindingWatch::StatusText(Ipv4Address ip, const MacAddress& mac) const {
    if (!m_bLooking) {
        for (int row : m_list.RowsWithIp(ip))
            if (m_list.row(row).m_mac == mac && !m_list.row(row).m_strStatus.isEmpty())
                return m_list.row(row).m_strStatus;
        return ip == m_lastIp && mac == m_lastMac ? m_strLastText : QString();
    }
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
    if (watch.m_state == State::Checking)
        return; // not looked at yet: the rows keep what they show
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
    if (!m_bLooking) {
        // Not looking, a row's text is set only by a reply to it in this run. This runs when
        // the status line is redrawn, not for each reply.
        for (int row = 0; row < m_list.count(); ++row)
            n += m_list.row(row).m_strStatus.isEmpty() ? 0 : 1;
        return n;
    }
    for (auto it = m_watches.constBegin(); it != m_watches.constEnd(); ++it)
        n += it.value()->m_bReplied && HasRow(it.key(), it.value()->m_mac) ? 1 : 0;
    return n;
}

int CBindingWatch::OnlineCount() const {
    int n = 0;
    for (auto it = m_watches.constBegin(); it != m_watches.constEnd(); ++it)
        n += it.value()->m_bReplied && it.value()->m_state == State::Online &&
             HasRow(it.key(), it.value()->m_mac);
    return n;
}

std::optional<CBindingWatch::State> CBindingWatch::StateOf(Ipv4Address ip,
                                                           const MacAddress& mac) const {
    const auto it = m_watches.constFind(ip);
    if (it == m_watches.constEnd() || it.value()->m_mac != mac)
        return std::nullopt;
    return it.value()->m_state;
}
