#pragma once

#include "devices/DevicePorts.h"
#include "modbus/CModbusClient.h"

#include <QString>

// Finds out which protocol a device speaks, each time it is asked: the first protocol whose
// probe succeeds decides the configuration window.
class CDeviceProbe {
public:
    enum class Kind { EtherNetIp, ModbusTcp, Unreachable };

    explicit CDeviceProbe(const DevicePorts& ports) : m_modbus(ports.m_nModbus) {}

    Kind Probe(const QString& deviceIp);

private:
    CModbusClient m_modbus;
};
