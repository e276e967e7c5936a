#pragma once

#include "net/CEipClient.h"
#include "net/CModbusClient.h"
#include "net/DevicePorts.h"

#include <QString>

// Finds out which protocol a device speaks, each time it is asked: the first protocol whose
// probe succeeds decides the configuration window.
class CDeviceProbe {
public:
    enum class Kind { EtherNetIp, ModbusTcp, Unreachable };

    explicit CDeviceProbe(const DevicePorts& ports)
        : m_eip(ports.m_nEip), m_modbus(ports.m_nModbus) {}

    // hostIp: the chosen adapter's address, which EtherNet/IP requests carry.
    Kind Probe(const QString& deviceIp, const QString& hostIp);
    // True when the device is one of the maker's EtherNet/IP adapters.
    bool ProbeEipDevice(const QString& deviceIp, const QString& hostIp);

private:
    CEipClient m_eip;
    CModbusClient m_modbus;
};
