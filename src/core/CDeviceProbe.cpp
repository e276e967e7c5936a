#include "CDeviceProbe.h"

#include "core/DeviceReason.h"
#include "wire/DeviceIdentityText.h"

#include <algorithm>

CDeviceProbe::CDeviceProbe(const DevicePorts& ports, const DeviceSettings& settings)
    : m_eip(ports.m_nEip), m_modbus(ports.m_nModbus) {
    m_eip.SetAnswerBoundMs(settings.m_nEipBoundMs);
    m_modbus.SetAnswerWaitMs(unsigned(settings.m_nModbusWaitMs));
}

void CDeviceProbe::SetCancel(CWaitCancel* cancel) {
    m_eip.SetCancel(cancel);
    m_modbus.SetCancel(cancel);
}

bool CDeviceProbe::ProbeEip(const Ipv4Address& device, const Ipv4Address& host, Result& result) {
    m_eip.EipBegin();
    const bool maker = m_eip.ReadDeviceIdent(device, host) && m_eip.IsMakerDevice();
    result.eip = m_eip.LastFailure();
    // A device that answered, with another identity or with a refusal of the maker's object,
    // speaks EtherNet/IP: its Identity object says who it is. A busy device's refusal says
    // nothing of who it is: asked again, it may well be the maker's.
    const bool busy = result.eip.Why() == DeviceFailure::Cause::Busy;
    if (!maker && (!result.eip.Failed() || (result.eip.DeviceRefused() && !busy))) {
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
    if (result.Cancelled())
        return result;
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
                                  DeviceFailure::NoAnswer(std::max(eip.boundMs, modbus.boundMs),
                                                          eip.connected || modbus.connected));
    return deviceIp + QStringLiteral(": EtherNet/IP: ") + eip.Text() +
           QStringLiteral("; Modbus TCP: ") + modbus.Text();
}

QString CDeviceProbe::Result::Cause() const {
    using devicereason::Protocol;
    if (kind != Kind::Unreachable || Cancelled())
        return {};
    if (foreign || !eip.Failed())
        return devicereason::NotMakerCause();
    // The protocol whose failure says most about the device: busy, then silent, then the
    // connection that did not come.
    for (const DeviceFailure::Cause cause :
         {DeviceFailure::Cause::Busy, DeviceFailure::Cause::Silent,
          DeviceFailure::Cause::Unreachable}) {
        if (eip.Why() == cause)
            return devicereason::Cause(eip, Protocol::EtherNetIp);
        if (modbus.Why() == cause)
            return devicereason::Cause(modbus, Protocol::ModbusTcp);
    }
    return {};
}
