/*
 * Builds the adapter list and the resolver settings from Qt's interface list and a few system text
 * files. The parsing functions take the text itself and touch no file, so they work on any
 * prepared content; Adapters and NetworkParams read the files named in m_paths and pass the text
 * on. Nothing is cached, so each call sees the system as it is then. A file that cannot be opened
 * counts as empty, except the upstream resolver file, whose absence ResolveNetworkParams treats as
 * a case of its own.
 */
#include "CLinuxHostNetwork.h"

#include "common/Ipv4Address.h"
#include "net/NetlinkRoute.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSysInfo>

#include <climits>

namespace {

// Nothing when the file cannot be opened, which a caller can tell from a file that is there but
// empty.
std::optional<QString> readTextFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // Configuration files are small; a bound keeps a strange file from costing much.
    return QString::fromUtf8(file.read(1 << 20));
}

bool isStubResolver(const QString& address) {
    // systemd-resolved's local stubs; the upstream list is what devices can use.
    return address == QLatin1String("127.0.0.53") || address == QLatin1String("127.0.0.54");
}

// /proc/net/route writes addresses as the 32-bit value in host byte order, in hex.
QString routeAddressText(const QString& hex) {
    bool ok = false;
    const quint32 value = hex.toUInt(&ok, 16);
    if (!ok)
        return QString();
    // The lowest byte becomes the first octet: 0101A8C0 yields C0, A8, 01, 01, which is
    // 192.168.1.1.
    return Ipv4Address({std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                        std::uint8_t(value >> 24)})
        .toText();
}

} // namespace

CLinuxHostNetwork::ResolverConfig CLinuxHostNetwork::ParseResolvConf(const QString& text) {
    ResolverConfig config;
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        // Split at spaces and then at tabs, so a key and its value may be separated by any mix of
        // the two.
        const auto words = line.split(u' ', Qt::SkipEmptyParts);
        QList<QStringView> fields;
        for (QStringView w : words)
            for (QStringView f : w.split(u'\t', Qt::SkipEmptyParts))
                fields << f;
        // A key without a value says nothing, and fields[1] is read below without a further check.
        if (fields.size() < 2)
            continue;
        const QStringView key = fields[0];
        if (key == u"nameserver") {
            const QHostAddress address(fields[1].toString());
            // An IPv6 server, or a text that is no address, fails this test and is left out
            // without ending the parse.
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                config.m_nameServers << address.toString();
        } else if (key == u"domain") {
            // "domain" and "search" exclude each other; the last one given wins.
            config.m_strDomain = fields[1].toString();
            config.m_strFirstSearch.clear();
        } else if (key == u"search") {
            config.m_strFirstSearch = fields[1].toString();
            config.m_strDomain.clear();
        }
    }
    return config;
}

// Takes the text of the route table, one route a line with tab-separated columns. Of these, 0 is
// the interface, 1 the destination, 2 the gateway, 3 the flags in hex, 6 the metric and 7 the
// mask.
QHash<QString, QString> CLinuxHostNetwork::ParseDefaultGateways(const QString& routeTable) {
    constexpr unsigned kRouteUp = 0x1;
    constexpr unsigned kRouteGateway = 0x2;
    QHash<QString, QString> gateways;
    QHash<QString, long long> metrics;
    const auto lines = QStringView(routeTable).split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        const auto f = lines[i].split(u'\t', Qt::SkipEmptyParts);
        // Skips the empty piece after the last line break too, and guarantees that f[7] exists.
        if (f.size() < 8)
            continue;
        const QString name = f[0].trimmed().toString();
        bool flagsOk = false, metricOk = false;
        const unsigned flags = f[3].trimmed().toUInt(&flagsOk, 16);
        const long long metric = f[6].trimmed().toLongLong(&metricOk);
        // A default route has both destination and mask zero; a zero destination with another mask
        // is not one.
        const bool isDefault = f[1].trimmed() == u"00000000" && f[7].trimmed() == u"00000000";
        // Both flags must be set: 0003 passes, while 0001, a route that is up but has no gateway,
        // does not.
        if (!flagsOk || !isDefault ||
            (flags & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway))
            continue;
        const QString gateway = routeAddressText(f[2].trimmed().toString());
        // A metric that cannot be read ranks last, so that route is used only when the interface
        // has no better one.
        const long long m = metricOk ? metric : LLONG_MAX;
        // With metrics 600, 100 and 100 for one interface, the second route replaces the first and
        // the third is ignored, because an equal metric keeps the earlier route.
        if (gateway.isEmpty() || (metrics.contains(name) && metrics[name] <= m))
            continue;
        gateways[name] = gateway;
        metrics[name] = m;
    }
    return gateways;
}

NetworkParamsInfo
CLinuxHostNetwork::ResolveNetworkParams(const QString& resolvConf,
                                        const std::optional<QString>& upstreamConf,
                                        const QString& hostName) {
    const ResolverConfig local = ParseResolvConf(resolvConf);
    NetworkParamsInfo info;
    info.m_strHostName = hostName;
    info.m_dnsServers = local.m_nameServers;
    // The test for an empty list is needed because all_of is true for one. A single server that is
    // no stub keeps the local list as it stands.
    const bool onlyStub =
        !local.m_nameServers.isEmpty() &&
        std::all_of(local.m_nameServers.begin(), local.m_nameServers.end(), isStubResolver);
    ResolverConfig upstream;
    // Without the upstream file the stub addresses stay in the list, and upstream stays empty, so
    // its two domain checks below are passed over.
    if (onlyStub && upstreamConf) {
        upstream = ParseResolvConf(*upstreamConf);
        info.m_dnsServers = upstream.m_nameServers;
    }
    // The first source that has a domain wins: the local file, then the upstream one, then the
    // host name after its first dot. So host.example.net gives example.net, and a name without a
    // dot leaves the domain empty.
    if (!local.m_strDomain.isEmpty())
        info.m_strDomainName = local.m_strDomain;
    else if (!local.m_strFirstSearch.isEmpty())
        info.m_strDomainName = local.m_strFirstSearch;
    else if (!upstream.m_strDomain.isEmpty())
        info.m_strDomainName = upstream.m_strDomain;
    else if (!upstream.m_strFirstSearch.isEmpty())
        info.m_strDomainName = upstream.m_strFirstSearch;
    else if (const qsizetype dot = hostName.indexOf(u'.'); dot >= 0)
        info.m_strDomainName = hostName.mid(dot + 1);
    return info;
}

QString CLinuxHostNetwork::AdapterDescription(const QString& name, const QString& ip) {
    return ip.isEmpty() ? name + QStringLiteral(" (no IPv4 address)")
                        : name + QStringLiteral(" (") + ip + QLatin1Char(')');
}

std::vector<AdapterInfo> CLinuxHostNetwork::Adapters() {
    // Read once for the whole list; without a route table the adapters are still listed, each with
    // an empty gateway.
    const QHash<QString, QString> gateways =
        ParseDefaultGateways(readTextFile(m_paths.m_strRouteTable).value_or(QString()));
    std::vector<AdapterInfo> adapters;
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        if (nif.flags() & QNetworkInterface::IsLoopBack ||
            nif.type() == QNetworkInterface::Loopback || nif.type() == QNetworkInterface::CanBus)
            continue;
        AdapterInfo a;
        a.m_strName = nif.name();
        a.m_nIndex = nif.index();
        a.m_bUp = nif.flags() & QNetworkInterface::IsUp;
        a.m_bBroadcast = nif.flags() & QNetworkInterface::CanBroadcast;
        // Only the first IPv4 entry is taken, so address and mask belong together.
        for (const QNetworkAddressEntry& entry : nif.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            a.m_strIp = entry.ip().toString();
            a.m_strMask = entry.netmask().toString();
            break;
        }
        // Switched off and without an address it cannot reach a device: listing it would
        // only push the interfaces that can down the list (item 0 is the default choice).
        if (!a.m_bUp && a.m_strIp.isEmpty())
            continue;
        a.m_strGateway = gateways.value(a.m_strName);
        a.m_strDescription = AdapterDescription(a.m_strName, a.m_strIp);
        adapters.push_back(std::move(a));
    }
    return adapters;
}

std::optional<NetworkParamsInfo> CLinuxHostNetwork::NetworkParams() {
    const QString hostName = QSysInfo::machineHostName();
    // Without a host name the whole result is empty, and CHostAdapters::LoadAdapterParams then
    // clears the resolver fields as well.
    if (hostName.isEmpty())
        return std::nullopt;
    return ResolveNetworkParams(readTextFile(m_paths.m_strResolvConf).value_or(QString()),
                                readTextFile(m_paths.m_strUpstreamResolvConf), hostName);
}

RouteKind CLinuxHostNetwork::RouteTo(Ipv4Address destination) {
    return netlinkroute::Lookup(destination);
}
