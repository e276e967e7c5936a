/*
 * Maps the outcome of one Modbus probe to a device kind.
 */
#include "CDeviceProbe.h"

CDeviceProbe::Kind CDeviceProbe::Probe(const QString& deviceIp) {
    if (m_modbus.ProbeModbusDevice(deviceIp))
        return Kind::ModbusTcp;
    return Kind::Unreachable;
}
