#pragma once

#include "common/Ipv4Address.h"
#include "net/CLocalNetworks.h"
#include "wire/CModbusAnswerAssembler.h"
#include "wire/EipConstants.h"
#include "wire/ModbusRegisterMap.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

class QTcpSocket;
class QUdpSocket;

// One device that answered a discovery.
struct DiscoveredDevice {
    Ipv4Address m_ip;           // where the answer came from
    bool m_bEtherNetIp = false; // answered ListIdentity
    bool m_bModbus = false;     // took a Modbus TCP connection
    QString m_strProductName;   // from ListIdentity, or the Modbus adapter name
    std::uint16_t m_wVendorId = 0;
    std::uint16_t m_wDeviceType = 0;
    std::uint16_t m_wProductCode = 0;
    QString m_strRevision; // "1.005", from ListIdentity or over Modbus TCP
    std::uint32_t m_dwSerialNumber = 0;
    std::uint16_t m_wStatus = 0;
    std::uint8_t m_nState = 0;
    QString m_strMac;       // from the host's neighbour table; empty when it does not know it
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
// well-formed ListIdentity answer is counted and passed over; a Modbus connection is read at
// most kModbusByteLimit bytes; the list holds at most kMaxDevices devices.
class CDeviceDiscovery : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxDevices = 4096;
    static constexpr std::size_t kModbusByteLimit = 4096;
    static constexpr int kModbusConcurrency = 32;
    static constexpr int kDefaultDurationMs = 1000;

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
        QString m_strNeighbourTable = QStringLiteral("/proc/net/arp");
    };

    explicit CDeviceDiscovery(QObject* parent = nullptr);
    ~CDeviceDiscovery() override;

    // Starts; false (with the reason) when nothing could be sent at all: no interface to
    // broadcast from and no range.
    bool Start(const Options& options, QString* error = nullptr);
    void Stop();
    bool IsRunning() const { return m_bRunning; }

    const std::vector<DiscoveredDevice>& Devices() const { return m_devices; }
    // Datagrams that came to the discovery's sockets and were not a ListIdentity answer.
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
    struct ModbusProbe;
    void onDatagrams(QUdpSocket* socket, const QString& interfaceName);
    void startModbusProbes();
    void onModbusConnected(ModbusProbe* probe);
    void onModbusBytes(ModbusProbe* probe);
    void endModbusProbe(ModbusProbe* probe);
    void modbusFound(const Ipv4Address& ip, const QString& name, const QString& revision);
    void finish();
    int indexOfEip(const Ipv4Address& ip, std::uint16_t vendor, std::uint32_t serial) const;
    int indexOfIp(const Ipv4Address& ip) const;
    void announce(int index, bool isNew);
    void fillMacs();
    bool IsOffLink(const Ipv4Address& ip, const QString& interfaceName);

    Options m_options;
    std::vector<std::unique_ptr<QUdpSocket>> m_sockets;
    QStringList m_interfaces;
    std::vector<std::unique_ptr<ModbusProbe>> m_probes;
    std::size_t m_nNextModbus = 0;
    std::vector<DiscoveredDevice> m_devices;
    // Where an answer is on link: the given targets' networks, or the host's, read at the
    // first answer after Start (m_bReadHostNetworks until then).
    CLocalNetworks m_networks;
    bool m_bReadHostNetworks = false;
    std::vector<std::uint8_t> m_request;
    QTimer m_timer;
    bool m_bRunning = false;
    int m_nRejected = 0;
};

// The MAC the host's neighbour table (/proc/net/arp's form) holds for ip, as 02-54-57-00-00-01;
// empty when the table has no complete entry for it. Reads at most 1 MB of the table.
QString NeighbourMac(const QString& tablePath, const Ipv4Address& ip);
