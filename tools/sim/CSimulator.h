#pragma once

#include "SimConfig.h"

#include <QObject>

#include <memory>
#include <vector>

class CSimAddressApplier;
class CSimBootpClient;
class CSimDevice;
class CSimDiscoveryResponder;
class CSimEipServer;
class CSimModbusServer;

// tarnwick-sim in one object: the devices, the servers of the first device, the BOOTP side
// and the address applier, wired together. The program's main makes one; a test makes one
// on loopback with free ports and reads the ports back.
class CSimulator : public QObject {
    Q_OBJECT
public:
    explicit CSimulator(const SimConfig& config, QObject* parent = nullptr);
    ~CSimulator() override;

    bool Start(QString* error);
    void Stop();

    quint16 EipPort() const;       // 0 when EtherNet/IP is not served
    quint16 ModbusPort() const;    // 0 when Modbus TCP is not served
    quint16 DiscoveryPort() const; // the UDP port of ListIdentity; 0 when not served
    CSimDevice& Device(int index = 0) { return *m_devices[std::size_t(index)]; }
    int DeviceCount() const { return int(m_devices.size()); }
    const SimConfig& Config() const { return m_config; }

signals:
    void message(const QString& line);

private:
    bool openServers(QString* error);
    void closeServers();
    void onCameUp();

    SimConfig m_config;
    std::vector<std::unique_ptr<CSimDevice>> m_devices;
    std::unique_ptr<CSimEipServer> m_eip;
    std::unique_ptr<CSimModbusServer> m_modbus;
    std::unique_ptr<CSimDiscoveryResponder> m_discovery;
    std::unique_ptr<CSimBootpClient> m_bootp;
    std::unique_ptr<CSimAddressApplier> m_applier;
    bool m_bStarted = false;
};
