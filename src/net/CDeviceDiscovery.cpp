#include "CDeviceDiscovery.h"

#include "net/NeighbourEntries.h"
#include "wire/ListIdentity.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QUdpSocket>

#include <algorithm>

namespace {

// Larger than any ListIdentity answer can be (24 + 2 + 4 + 34 + 255); a longer datagram is
// cut here and then fails the reader's length check.
constexpr qint64 kLargestAnswer = 1024;
// Datagrams taken per readiness notice, so that a flood cannot hold the event loop.
constexpr int kDatagramsPerNotice = 256;

// The networks of given broadcast targets, for tests that aim them at loopback.
CLocalNetworks networksOf(const std::vector<CDeviceDiscovery::BroadcastTarget>& targets) {
    std::vector<CLocalNetworks::Network> networks;
    for (const CDeviceDiscovery::BroadcastTarget& t : targets) {
        CLocalNetworks::Network n{t.m_strInterface,
                                  Ipv4Address::FromValue(t.m_local.toIPv4Address())};
        if (!t.m_netmask.isNull())
            n.m_mask = Ipv4Address::FromValue(t.m_netmask.toIPv4Address());
        networks.push_back(n);
    }
    return CLocalNetworks(std::move(networks));
}

} // namespace

QString DiscoveredDevice::ProtocolText() const {
    if (m_bEtherNetIp && m_bModbus)
        return QStringLiteral("EtherNet/IP, Modbus TCP");
    return m_bEtherNetIp ? QStringLiteral("EtherNet/IP") : QStringLiteral("Modbus TCP");
}

CDeviceDiscovery::CDeviceDiscovery(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CDeviceDiscovery::finish);
    connect(&m_modbus, &CModbusRangeProbe::found, this, &CDeviceDiscovery::modbusFound);
}

CDeviceDiscovery::~CDeviceDiscovery() {
    Stop();
}

std::vector<CDeviceDiscovery::BroadcastTarget>
CDeviceDiscovery::HostBroadcastTargets(const QString& name) {
    std::vector<BroadcastTarget> out;
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        const auto flags = nif.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanBroadcast) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        if (!name.isEmpty() && nif.name() != name)
            continue;
        for (const QNetworkAddressEntry& e : nif.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol || e.broadcast().isNull())
                continue;
            out.push_back({nif.name(), e.ip(), e.broadcast(), e.netmask()});
            break;
        }
    }
    return out;
}

int CDeviceDiscovery::ListenMs(int durationMs) {
    return std::max(durationMs, int(kResponseDelayMs) + kAnswerMarginMs);
}

int CDeviceDiscovery::ModbusProbeBoundMs(int listenMs) {
    return std::clamp(listenMs / 4, kShortestModbusProbeMs, kLongestModbusProbeMs);
}

bool CDeviceDiscovery::Start(const Options& options, QString* error) {
    Stop();
    m_options = options;
    m_devices.clear();
    m_interfaces.clear();
    m_nRejected = 0;
    m_nListenMs = ListenMs(m_options.m_nDurationMs);
    m_rangeValues.clear();
    for (const Ipv4Address& ip : m_options.m_range)
        m_rangeValues.push_back(ip.value());
    std::sort(m_rangeValues.begin(), m_rangeValues.end());
    // The host's networks are read at the first answer: most looks of the binding watch
    // find nothing and need not ask the system.
    m_networks = m_options.m_bTargetsGiven ? networksOf(m_options.m_targets) : CLocalNetworks();
    m_bReadHostNetworks = !m_options.m_bTargetsGiven;
    // The first two context bytes ask the devices to answer within the delay, which the
    // listen time covers; the other six are random, as a request's own mark.
    listidentity::Context context{};
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(context.data()),
                                          context.size() / sizeof(quint32));
    listidentity::SetMaxResponseDelay(context, kResponseDelayMs);
    m_request = listidentity::BuildRequest(context);
    const char* request = reinterpret_cast<const char*>(m_request.data());
    const qint64 requestSize = qint64(m_request.size());

    if (m_options.m_bBroadcast) {
        const std::vector<BroadcastTarget> targets =
            m_options.m_bTargetsGiven ? m_options.m_targets
                                      : HostBroadcastTargets(m_options.m_strInterface);
        for (const BroadcastTarget& t : targets) {
            auto socket = std::make_unique<QUdpSocket>();
            // Bound to the interface's own address, the answers come back to this socket
            // alone and say which interface found the device.
            if (!socket->bind(t.m_local, 0))
                continue;
            QUdpSocket* s = socket.get();
            const QString name = t.m_strInterface;
            connect(s, &QUdpSocket::readyRead, this,
                    [this, s, name] { onDatagrams(s, name, false); });
            if (s->writeDatagram(request, requestSize, t.m_broadcast, m_options.m_nEipPort) ==
                requestSize)
                m_interfaces << t.m_strInterface;
            m_sockets.push_back(std::move(socket));
        }
    }
    if (!m_options.m_range.empty()) {
        auto socket = std::make_unique<QUdpSocket>();
        if (socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
            QUdpSocket* s = socket.get();
            // This socket asked the range's addresses alone; whatever another host sends to
            // it is no answer, however well formed.
            connect(s, &QUdpSocket::readyRead, this,
                    [this, s] { onDatagrams(s, QString(), true); });
            for (const Ipv4Address& ip : m_options.m_range)
                s->writeDatagram(request, requestSize, QHostAddress(ip.value()),
                                 m_options.m_nEipPort);
            m_sockets.push_back(std::move(socket));
        }
    }
    if (m_sockets.empty() && m_options.m_range.empty()) {
        if (error)
            *error = m_options.m_strInterface.isEmpty()
                         ? QStringLiteral("no interface to broadcast from")
                         : QStringLiteral("cannot broadcast from %1").arg(m_options.m_strInterface);
        return false;
    }
    m_bRunning = true;
    m_modbus.Start(m_options.m_range, m_options.m_nModbusPort, ModbusProbeBoundMs(m_nListenMs));
    m_timer.start(m_nListenMs);
    return true;
}

void CDeviceDiscovery::Stop() {
    m_timer.stop();
    for (auto& s : m_sockets)
        s->disconnect(this);
    m_sockets.clear();
    m_modbus.Stop();
    m_bRunning = false;
}

QStringList CDeviceDiscovery::BroadcastInterfaces() const {
    return m_interfaces;
}

void CDeviceDiscovery::onDatagrams(QUdpSocket* socket, const QString& interfaceName,
                                   bool rangeOnly) {
    for (int i = 0; i < kDatagramsPerNotice && socket->hasPendingDatagrams(); ++i) {
        const QNetworkDatagram d = socket->receiveDatagram(kLargestAnswer);
        if (rangeOnly && !InRange(d.senderAddress())) {
            ++m_nRejected;
            continue;
        }
        const QByteArray data = d.data();
        TakeDatagram(reinterpret_cast<const std::uint8_t*>(data.constData()),
                     std::size_t(data.size()), d.senderAddress(), interfaceName);
    }
    // What is left waits for the next turn of the loop, which a new notice brings.
    if (socket->hasPendingDatagrams())
        QTimer::singleShot(0, socket, [this, socket, interfaceName, rangeOnly] {
            onDatagrams(socket, interfaceName, rangeOnly);
        });
}

bool CDeviceDiscovery::InRange(const QHostAddress& sender) const {
    bool isV4 = false;
    const std::uint32_t from = sender.toIPv4Address(&isV4);
    return isV4 && std::binary_search(m_rangeValues.begin(), m_rangeValues.end(), from);
}

void CDeviceDiscovery::TakeDatagram(const std::uint8_t* data, std::size_t size,
                                    const QHostAddress& sender, const QString& interfaceName) {
    listidentity::Answer answer;
    bool isV4 = false;
    const std::uint32_t from = sender.toIPv4Address(&isV4);
    if (!isV4 || !listidentity::ParseAnswer(data, size, answer)) {
        ++m_nRejected;
        return;
    }
    const Ipv4Address ip = Ipv4Address::FromValue(from);
    DeviceIdentity identity = IdentityOf(answer.identity);
    int index = indexOfEip(ip, identity.vendorId, identity.serialNumber);
    bool isNew = false;
    if (index < 0) {
        // A device found over Modbus TCP first is the same device when it answers now.
        index = indexOfIp(ip);
        if (index >= 0 && m_devices[std::size_t(index)].m_bEtherNetIp)
            index = -1;
    }
    if (index < 0) {
        if (m_devices.size() >= kMaxDevices)
            return;
        m_devices.push_back({});
        index = int(m_devices.size() - 1);
        isNew = true;
    }
    DiscoveredDevice& d = m_devices[std::size_t(index)];
    d.m_ip = ip;
    d.m_bEtherNetIp = true;
    // The MAC is the host's knowledge, not the answer's: a repeated answer keeps it.
    identity.mac = d.m_identity.mac;
    d.m_identity = std::move(identity);
    if (d.m_strInterface.isEmpty())
        d.m_strInterface = interfaceName;
    d.m_bOffLink = IsOffLink(ip, d.m_strInterface);
    announce(index, isNew);
}

int CDeviceDiscovery::indexOfEip(const Ipv4Address& ip, std::uint16_t vendor,
                                 std::uint32_t serial) const {
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const DiscoveredDevice& d = m_devices[i];
        if (d.m_bEtherNetIp && d.m_ip == ip && d.m_identity.vendorId == vendor &&
            d.m_identity.serialNumber == serial)
            return int(i);
    }
    return -1;
}

int CDeviceDiscovery::indexOfIp(const Ipv4Address& ip) const {
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i].m_ip == ip)
            return int(i);
    return -1;
}

void CDeviceDiscovery::modbusFound(const Ipv4Address& ip, const DeviceIdentity& identity) {
    int index = indexOfIp(ip);
    bool isNew = false;
    if (index < 0) {
        if (m_devices.size() >= kMaxDevices)
            return;
        m_devices.push_back({});
        index = int(m_devices.size() - 1);
        isNew = true;
        m_devices.back().m_ip = ip;
        m_devices.back().m_bOffLink = IsOffLink(ip, QString());
    }
    DiscoveredDevice& d = m_devices[std::size_t(index)];
    d.m_bModbus = true;
    // What ListIdentity said stays; the Modbus reading fills only what is still empty.
    if (!d.m_bEtherNetIp) {
        if (!identity.productName.isEmpty())
            d.m_identity.productName = identity.productName;
        if (identity.revision)
            d.m_identity.revision = identity.revision;
    }
    announce(index, isNew);
}

// An address is on link in a network the answer could have come from: that of the interface
// whose broadcast found it, or for a unicast find any of the host's. With no network known
// (an answer taken before any start) nothing is marked.
bool CDeviceDiscovery::IsOffLink(const Ipv4Address& ip, const QString& interfaceName) {
    if (m_bReadHostNetworks) {
        m_networks = CLocalNetworks::Host();
        m_bReadHostNetworks = false;
    }
    return !m_networks.IsEmpty() && !m_networks.Holds(ip, interfaceName);
}

// The MAC from the neighbour table while it is still unknown, then the word to the listeners.
void CDeviceDiscovery::announce(int index, bool isNew) {
    DiscoveredDevice& d = m_devices[std::size_t(index)];
    if (!d.m_identity.mac && !m_options.m_strNeighbourTable.isEmpty())
        d.m_identity.mac = NeighbourMac(m_options.m_strNeighbourTable, d.m_ip);
    if (isNew)
        emit deviceFound(index);
    else
        emit deviceChanged(index);
}

void CDeviceDiscovery::finish() {
    if (!m_bRunning)
        return;
    fillMacs();
    Stop();
    emit finished();
}

void CDeviceDiscovery::fillMacs() {
    if (m_options.m_strNeighbourTable.isEmpty())
        return;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        DiscoveredDevice& d = m_devices[i];
        if (d.m_identity.mac)
            continue;
        d.m_identity.mac = NeighbourMac(m_options.m_strNeighbourTable, d.m_ip);
        if (d.m_identity.mac)
            emit deviceChanged(int(i));
    }
}

std::optional<MacAddress> NeighbourMac(const QString& tablePath, const Ipv4Address& ip) {
    // The first complete entry for the address.
    for (const QByteArray& line : NeighbourEntries::ReadLines(tablePath))
        if (const auto entry = NeighbourEntries::Parse(line); entry && entry->ip == ip)
            return entry->mac;
    return std::nullopt;
}
