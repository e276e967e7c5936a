/*
 * Tells who is at an address by joining three sources: a short discovery run, the host's neighbour
 * table and, for some devices, an Ethernet Link read. Ask runs them in that order, each later step
 * filling in what the earlier ones left open, and CheckRows compares the result with the MACs in
 * the binding list. The only state kept between calls is m_options. Probe waits in a nested event
 * loop, so other code of the program can run, and change the list, before Ask returns.
 */
#include "CAddressHolder.h"

#include "core/CSetupListModel.h"
#include "core/CTarnwickModel.h"
#include "net/CEipClient.h"
#include "net/NeighbourEntries.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {
// What the wait for a look adds to the discovery's own listen time, so that its finished()
// comes first; the wait ends at this bound even if it never does.
constexpr int kLookMarginMs = 250;
} // namespace

QString CAddressHolder::Holder::Text() const {
    switch (m_state) {
    case State::Held:
        return QStringLiteral("in use by another device (%1)").arg(m_mac.toText());
    case State::Answering:
        return QStringLiteral("answering, MAC not known");
    case State::Nobody:
        break;
    }
    return QStringLiteral("free");
}

// m_nEipBoundMs is not set here and keeps its default of 300 ms. A host address that does not
// parse becomes a default Ipv4Address instead of failing the whole call.
std::optional<CAddressHolder::Options> CAddressHolder::ProgramOptions(const CTarnwickModel& model) {
    const CBindingWatch& watch = model.bindingWatch();
    if (!watch.IsLooking())
        return std::nullopt;
    Options options;
    options.m_nLookMs = watch.timing().m_nLookMs;
    // The program's EtherNet/IP port serves ListIdentity over UDP and requests over TCP.
    options.m_nEipPort = watch.timing().m_nEipPort;
    options.m_nEipTcpPort = watch.timing().m_nEipPort;
    options.m_nModbusPort = watch.timing().m_nModbusPort;
    options.m_strNeighbourTable = watch.neighbourTable();
    options.m_host = Ipv4Address::Parse(model.hostParams().m_strHostIp).value_or(Ipv4Address());
    return options;
}

// Lines that do not parse are skipped. When an address occurs twice the later line wins, since
// insert replaces the value.
QHash<Ipv4Address, MacAddress> CAddressHolder::ReadNeighbourTable(const QString& path) {
    QHash<Ipv4Address, MacAddress> entries;
    for (const QByteArray& line : NeighbourEntries::ReadLines(path))
        if (const auto entry = NeighbourEntries::Parse(line))
            entries.insert(entry->ip, entry->mac);
    return entries;
}

std::vector<DiscoveredDevice> CAddressHolder::Probe(const std::vector<Ipv4Address>& ips,
                                                    bool stopEarly) {
    CDeviceDiscovery discovery;
    CDeviceDiscovery::Options options;
    options.m_bBroadcast = false;
    options.m_range = ips;
    options.m_nDurationMs = m_options.m_nLookMs;
    options.m_nEipPort = m_options.m_nEipPort;
    options.m_nModbusPort = m_options.m_nModbusPort;
    options.m_strNeighbourTable = m_options.m_strNeighbourTable;
    QEventLoop wait;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &wait, &QEventLoop::quit);
    QObject::connect(&discovery, &CDeviceDiscovery::finished, &wait, &QEventLoop::quit);
    if (stopEarly) {
        // One address: an answer with the host's entry, or from an EtherNet/IP device that
        // can say its MAC itself, is all there is to wait for.
        const auto known = [&](int index) {
            // Run on both signals, so a device that does not yet pass the test when found is
            // looked at again when it changes. One that speaks only Modbus and has no MAC never
            // ends the wait early; the discovery's end or the bound does.
            const DiscoveredDevice& device = discovery.Devices()[std::size_t(index)];
            if (device.m_bEtherNetIp || device.m_identity.mac)
                wait.quit();
        };
        QObject::connect(&discovery, &CDeviceDiscovery::deviceFound, &wait, known);
        QObject::connect(&discovery, &CDeviceDiscovery::deviceChanged, &wait, known);
    }
    if (!discovery.Start(options))
        return {};
    bound.start(CDeviceDiscovery::ListenMs(m_options.m_nLookMs) + kLookMarginMs);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    // Cuts every connection to the local loop, the lambda's included because wait is its context
    // object, before Stop() so that nothing signalled while stopping reaches them.
    discovery.disconnect(&wait);
    discovery.Stop();
    return discovery.Devices();
}

std::optional<MacAddress> CAddressHolder::ReadLink(Ipv4Address ip) {
    CEipClient client(m_options.m_nEipTcpPort);
    client.SetAnswerBoundMs(m_options.m_nEipBoundMs);
    client.EipBegin();
    MacAddress mac;
    // The result is held until after EipEnd(), so a failed read also closes what EipBegin()
    // opened; mac counts only when read is true.
    const bool read = client.ReadPhysicalAddress(ip, m_options.m_host, mac);
    client.EipEnd();
    return read ? std::optional(mac) : std::nullopt;
}

CAddressHolder::Holder CAddressHolder::Ask(Ipv4Address ip) {
    // front() has an element here: one address is within kMaxProbed, and FromNeighbourTable
    // returns one holder for each address it is given.
    return Ask(std::vector<Ipv4Address>{ip}).front();
}

std::vector<CAddressHolder::Holder> CAddressHolder::Ask(const std::vector<Ipv4Address>& ips) {
    // The result is as long as this cut list, not as ips: 300 addresses give 256 holders, in the
    // order of the first 256.
    const std::vector<Ipv4Address> probed(
        ips.begin(),
        ips.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(ips.size()), kMaxProbed));
    if (probed.empty())
        return {};
    const std::vector<DiscoveredDevice> devices = Probe(probed, probed.size() == 1);
    // The pokes have just made the host resolve every address: its entries are fresh.
    std::vector<Holder> holders = FromNeighbourTable(probed);
    // The pointers lead into devices, which must stay unchanged while the loop below uses them.
    QHash<Ipv4Address, const DiscoveredDevice*> answered;
    for (const DiscoveredDevice& device : devices)
        answered.insert(device.m_ip, &device);
    int linkReads = 0;
    for (Holder& holder : holders) {
        const DiscoveredDevice* device = answered.value(holder.m_ip);
        // A neighbour entry already names the MAC, so it needs no further read; without an entry
        // or an answer the holder stays Nobody.
        if (holder.m_state != State::Nobody || !device)
            continue;
        // Set before the link read, so that a device without EtherNet/IP, a read past the limit or
        // a failed read leaves Answering, which IsOther counts as a conflict.
        holder.m_state = State::Answering;
        if (!device->m_bEtherNetIp || linkReads >= kMaxLinkReads)
            continue;
        // Counted before the read, so failed reads use up the limit too; they are the ones that
        // wait longest.
        ++linkReads;
        if (const auto mac = ReadLink(holder.m_ip)) {
            holder.m_state = State::Held;
            holder.m_mac = *mac;
            holder.m_source = NeighbourCheck::Source::EthernetLink;
        }
    }
    return holders;
}

std::vector<CAddressHolder::Holder>
CAddressHolder::FromNeighbourTable(const std::vector<Ipv4Address>& ips) const {
    const QHash<Ipv4Address, MacAddress> table = ReadNeighbourTable(m_options.m_strNeighbourTable);
    std::vector<Holder> holders;
    holders.reserve(ips.size());
    for (Ipv4Address ip : ips) {
        Holder holder;
        holder.m_ip = ip;
        if (const auto it = table.constFind(ip); it != table.constEnd()) {
            holder.m_state = State::Held;
            holder.m_mac = it.value();
            holder.m_source = NeighbourCheck::Source::Neighbour;
        }
        holders.push_back(holder);
    }
    return holders;
}

std::vector<CAddressHolder::Conflict> CAddressHolder::CheckRows(const CSetupListModel& list,
                                                                int first, int last, bool& probed) {
    // Clamping makes any range usable: for an empty list last becomes -1, no row is taken and
    // probed is false.
    first = std::max(first, 0);
    last = std::min(last, list.count() - 1);
    std::vector<Ipv4Address> ips;
    for (int row = first; row <= last; ++row)
        ips.push_back(list.row(row).m_ip);
    // All or nothing: 256 rows are probed, 257 are looked up in the table only. Ask therefore
    // never shortens the list here, and holders[i] belongs to row first + i as it was before the
    // look.
    probed = !ips.empty() && ips.size() <= std::size_t(kMaxProbed);
    const std::vector<Holder> holders = probed ? Ask(ips) : FromNeighbourTable(ips);
    std::vector<Conflict> conflicts;
    // The look kept the events flowing: rows may have gone meanwhile, so each is read again.
    for (std::size_t i = 0; i < holders.size(); ++i) {
        const int row = first + int(i);
        if (row >= list.count() || list.row(row).m_ip != holders[i].m_ip)
            continue;
        // Read after the look, so a MAC changed during the wait is compared in its new form.
        const MacAddress& bound = list.row(row).m_mac;
        if (holders[i].IsOther(bound))
            conflicts.push_back({holders[i].m_ip, bound, holders[i]});
    }
    return conflicts;
}
