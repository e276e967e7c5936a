#pragma once

#include "common/Ipv4Address.h"
#include "wire/DeviceIdentity.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Connects to the Modbus TCP port of each address of a range, in order, and reads the
// adapter's name and revision there, on the event loop. At most kConcurrency connections are
// under way at once, and each ends at its own bound: a host that takes the connection and
// never answers costs that bound and then lets the next address start. A connection is read
// at most kByteLimit bytes.
class CModbusRangeProbe : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kByteLimit = 4096;
    static constexpr int kConcurrency = 64;

    explicit CModbusRangeProbe(QObject* parent = nullptr);
    ~CModbusRangeProbe() override;

    // Starts probing range on port, each address for at most boundMs.
    void Start(const std::vector<Ipv4Address>& range, quint16 port, int boundMs);
    void Stop();

signals:
    // Something at ip took the connection (an identity without a revision), or it also
    // answered both reads (its product name possibly empty, its revision set).
    void found(const Ipv4Address& ip, const DeviceIdentity& identity);

private:
    struct Probe;
    void StartNext();
    void OnConnected(Probe* probe);
    void OnBytes(Probe* probe);
    void End(Probe* probe);

    std::vector<Ipv4Address> m_range;
    quint16 m_nPort = 0;
    int m_nBoundMs = 0;
    std::size_t m_nNext = 0;
    std::vector<std::unique_ptr<Probe>> m_probes;
    // Counts Stop()s, so that a probe's end left on the event loop by an earlier run cannot
    // touch a probe of this one.
    std::uint64_t m_nRun = 0;
    bool m_bRunning = false;
};
