#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "net/CLocalNetworks.h"
#include "net/CModbusRangeProbe.h"
#include "wire/DeviceIdentity.h"
#include "wire/EipConstants.h"
#include "wire/ModbusRegisterMap.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QUdpSocket;

// Where the host keeps its neighbour table (see NeighbourMac).
inline QString HostNeighbourTable() {
    return QStringLiteral("/proc/net/arp");
}

// One device that answered a discovery.
struct DiscoveredDevice {
    Ipv4Address m_ip;           // where the answer came from
    bool m_bEtherNetIp = false; // answered ListIdentity
    bool m_bModbus = false;     // took a Modbus TCP connection
    // What ListIdentity said, or over Modbus TCP the adapter's name and revision alone; the
    // MAC from the host's neighbour table.
    DeviceIdentity m_identity;
    QString m_strInterface; // where the broadcast that found it left; empty for unicast
    // Its address lies outside the network of the interface that found it (for a unicast
    // find, outside every network of the host's interfaces): a device with a factory or a
    // stale address, which the host reaches only through a router or a route of its own.
    bool m_bOffLink = false;

    // "EtherNet/IP", "Modbus TCP" or "EtherNet/IP, Modbus TCP".
    QString ProtocolText() const;
};

// Finds devices for a set time, on the event loop: a ListIdentity broadcast from each chosen
// interface, and for a range of addresses a unicast ListIdentity and a Modbus TCP connection
// with the adapter's name read over it. Nothing waits: answers come in as socket signals, and
// finished() follows when the time is up.
//
// Every answer is read by the checked readers and bounded: a datagram that is not a
// well-formed ListIdentity answer is counted and passed over, and so is one that comes to the
// range's socket from an address outside the range; a Modbus connection is read at most
// kModbusByteLimit bytes and lasts at most ModbusProbeBoundMs; the list holds at most
// kMaxDevices devices.
class CDeviceDiscovery : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxDevices = 4096;
    static constexpr std::size_t kModbusByteLimit = CModbusRangeProbe::kByteLimit;
    static constexpr int kModbusConcurrency = CModbusRangeProbe::kConcurrency;
    static constexpr int kDefaultDurationMs = 1000;
    // The Max Response Delay every ListIdentity request asks for. A device that honours it
    // reads anything from 1 to 499 as 500 and 0 as 2000, so 500 is the shortest wait a request
    // can ask for; it still spreads the answers of a full network over half a second.
    static constexpr std::uint16_t kResponseDelayMs = 500;
    // What the listen time adds to that delay at least, for the answer's way back.
    static constexpr int kAnswerMarginMs = 250;
    // A Modbus TCP probe of one address ends at this bound, so that hosts which take the
    // connection and never answer cost their own bound and no more.
    static constexpr int kShortestModbusProbeMs = 100;
    static constexpr int kLongestModbusProbeMs = 500;

    // Where one broadcast leaves: from this local address to this broadcast address.
    struct BroadcastTarget {
        QString m_strInterface;
        QHostAddress m_local;
        QHostAddress m_broadcast;
        // With m_local, the interface's network; none: the network is m_local alone.
        QHostAddress m_netmask{};
    };

    struct Options {
        // The interface to broadcast from; empty: every up, broadcast-capable one.
        QString m_strInterface;
        bool m_bBroadcast = true;
        // Probed one by one, by ListIdentity and Modbus TCP.
        std::vector<Ipv4Address> m_range;
        int m_nDurationMs = kDefaultDurationMs;
        quint16 m_nEipPort = eip::kUdpPort;
        quint16 m_nModbusPort = modbus::kTcpPort;
        // Given: these broadcast targets instead of the host's interfaces (tests on loopback).
        std::vector<BroadcastTarget> m_targets;
        bool m_bTargetsGiven = false;
        // The host's neighbour table, for the MACs; empty: not read.
        QString m_strNeighbourTable = HostNeighbourTable();
    };

    explicit CDeviceDiscovery(QObject* parent = nullptr);
    ~CDeviceDiscovery() override;

    // Starts; false (with the reason) when nothing could be sent at all: no interface to
    // broadcast from and no range.
    bool Start(const Options& options, QString* error = nullptr);
    void Stop();
    bool IsRunning() const { return m_bRunning; }

    // How long a discovery asked to run for durationMs listens: never less than the devices'
    // response delay and the margin.
    static int ListenMs(int durationMs);
    // The bound of one address's Modbus TCP probe within a listen time: a quarter of it, so
    // that four rounds of kModbusConcurrency probes (a whole 256-address range) fit, within
    // kShortestModbusProbeMs and kLongestModbusProbeMs.
    static int ModbusProbeBoundMs(int listenMs);
    // The listen time of the discovery under way or last run.
    int ListenMs() const { return m_nListenMs; }

    const std::vector<DiscoveredDevice>& Devices() const { return m_devices; }
    // Datagrams that came to the discovery's sockets and were not taken: not a ListIdentity
    // answer, or to the range's socket from an address outside the range.
    int RejectedAnswers() const { return m_nRejected; }
    // The interfaces the broadcast left through.
    QStringList BroadcastInterfaces() const;

    // The broadcast targets of the host: every up, broadcast-capable interface with an IPv4
    // address (only name's when name is not empty).
    static std::vector<BroadcastTarget> HostBroadcastTargets(const QString& name = QString());

    // Takes one datagram as if it had arrived from sender: the path every answer goes
    // through, for tests and the fuzz target.
    void TakeDatagram(const std::uint8_t* data, std::size_t size, const QHostAddress& sender,
                      const QString& interfaceName = QString());

signals:
    void deviceFound(int index);
    void deviceChanged(int index);
    void finished();

private:
    void onDatagrams(QUdpSocket* socket, const QString& interfaceName, bool rangeOnly);
    bool InRange(const QHostAddress& sender) const;
    void modbusFound(const Ipv4Address& ip, const DeviceIdentity& identity);
    void finish();
    int indexOfEip(const Ipv4Address& ip, std::uint16_t vendor, std::uint32_t serial) const;
    int indexOfIp(const Ipv4Address& ip) const;
    void announce(int index, bool isNew);
    void fillMacs();
    bool IsOffLink(const Ipv4Address& ip, const QString& interfaceName);

    Options m_options;
    std::vector<std::unique_ptr<QUdpSocket>> m_sockets;
    QStringList m_interfaces;
    CModbusRangeProbe m_modbus;
    std::vector<DiscoveredDevice> m_devices;
    // Where an answer is on link: the given targets' networks, or the host's, read at the
    // first answer after Start (m_bReadHostNetworks until then).
    CLocalNetworks m_networks;
    bool m_bReadHostNetworks = false;
    std::vector<std::uint8_t> m_request;
    // The range's addresses in order, for the look at each answer's sender.
    std::vector<std::uint32_t> m_rangeValues;
    QTimer m_timer;
    bool m_bRunning = false;
    int m_nRejected = 0;
    int m_nListenMs = 0;
};

// The MAC the host's neighbour table (/proc/net/arp's form) holds for ip; none when the table
// has no complete entry for it. Reads at most 1 MB of the table.
std::optional<MacAddress> NeighbourMac(const QString& tablePath, const Ipv4Address& ip);
