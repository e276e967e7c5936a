#include "CDeviceProbe.h"

#include "core/DeviceReason.h"
#include "wire/DeviceIdentityText.h"

#include <algorithm>

CDeviceProbe::CDeviceProbe(const DevicePorts& ports, const DeviceSettings& settings)
    : m_eip(ports.m_nEip), m_modbus(ports.m_nModbus) {
    m_eip.SetAnswerBoundMs(settings.m_nEipBoundMs);
    m_modbus.SetAnswerWaitMs(unsigned(settings.m_nModbusWaitMs));
}

bool CDeviceProbe::ProbeEip(const Ipv4Address& device, const Ipv4Address& host, Result& result) {
    m_eip.EipBegin();
    const bool maker = m_eip.ReadDeviceIdent(device, host) && m_eip.IsMakerDevice();
    result.eip = m_eip.LastFailure();
    // A device that answered, with another identity or with a refusal of the maker's object,
    // speaks EtherNet/IP: its Identity object says who it is.
    if (!maker && (!result.eip.Failed() || result.eip.DeviceRefused())) {
        DeviceIdentity identity;
        if (m_eip.ReadVendorId(device, host, identity.vendorId)) {
            QString name;
            if (m_eip.ReadAdapterName(device, host, name))
                identity.productName = name;
            result.foreign = identity;
        }
    }
    m_eip.EipEnd();
    return maker;
}

bool CDeviceProbe::ProbeEipDevice(const Ipv4Address& device, const Ipv4Address& host) {
    Result ignored;
    return ProbeEip(device, host, ignored);
}

CDeviceProbe::Result CDeviceProbe::ProbeDevice(const Ipv4Address& device, const Ipv4Address& host) {
    Result result;
    if (ProbeEip(device, host, result)) {
        result.kind = Kind::EtherNetIp;
        return result;
    }
    if (m_modbus.ProbeModbusDevice(device)) {
        result.kind = Kind::ModbusTcp;
        return result;
    }
    result.modbus = m_modbus.LastFailure();
    return result;
}

CDeviceProbe::Result CDeviceProbe::Result::NotAnAddress() {
    Result result;
    result.eip = DeviceFailure::NotAnAddress();
    result.modbus = DeviceFailure::NotAnAddress();
    return result;
}

QString CDeviceProbe::Result::Reason(const QString& deviceIp) const {
    if (kind != Kind::Unreachable)
        return {};
    if (foreign)
        return devicereason::NotSupported(deviceIp, DeviceIdentityText::Who(*foreign));
    if (!eip.Failed())
        return devicereason::NotSupported(deviceIp);
    if (!modbus.Failed() || eip.Text() == modbus.Text())
        return devicereason::Line(deviceIp, eip);
    // Nothing answered either protocol in time: the longer wait is the one that says most.
    if (eip.kind == DeviceFailure::Kind::NoAnswer && modbus.kind == DeviceFailure::Kind::NoAnswer)
        return devicereason::Line(deviceIp,
                                  DeviceFailure::NoAnswer(std::max(eip.boundMs, modbus.boundMs)));
    return deviceIp + QStringLiteral(": EtherNet/IP: ") + eip.Text() +
           QStringLiteral("; Modbus TCP: ") + modbus.Text();
}
