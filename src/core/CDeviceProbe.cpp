#include "CDeviceProbe.h"

bool CDeviceProbe::ProbeEipDevice(const QString& deviceIp, const QString& hostIp) {
    m_eip.EipBegin();
    const bool read = m_eip.ReadDeviceIdent(deviceIp, hostIp);
    m_eip.EipEnd();
    return read && m_eip.IsMakerDevice();
}

CDeviceProbe::Kind CDeviceProbe::Probe(const QString& deviceIp, const QString& hostIp) {
    if (ProbeEipDevice(deviceIp, hostIp))
        return Kind::EtherNetIp;
    if (m_modbus.ProbeModbusDevice(deviceIp))
        return Kind::ModbusTcp;
    return Kind::Unreachable;
}
