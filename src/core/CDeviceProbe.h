#pragma once

#include "common/Ipv4Address.h"
#include "core/DeviceSettings.h"
#include "net/CEipClient.h"
#include "net/CModbusClient.h"
#include "net/DeviceFailure.h"
#include "net/DevicePorts.h"
#include "wire/DeviceIdentity.h"

#include <QString>

#include <optional>

// Finds out which protocol a device speaks, each time it is asked: the first protocol whose
// probe succeeds decides the configuration window.
class CDeviceProbe {
public:
    enum class Kind { EtherNetIp, ModbusTcp, Unreachable };

    struct Result {
        Kind kind = Kind::Unreachable;
        DeviceFailure eip;    // why the EtherNet/IP probe failed; None when the device answered
        DeviceFailure modbus; // why the Modbus TCP probe failed; None when it was not needed
        // Set when the device answered EtherNet/IP with an identity that is not the maker's:
        // who its Identity object says it is (the vendor, and the product name when the
        // device gave it).
        std::optional<DeviceIdentity> foreign;
        // The second line of "Cannot connect to device.": why neither protocol brought the
        // device; empty unless the device is unreachable.
        QString Reason(const QString& deviceIp) const;
        // The line after Reason: what the failure means and the setting that helps; empty
        // when there is nothing to add.
        QString Cause() const;
        // The operator cancelled the probe; nothing more was sent.
        bool Cancelled() const { return eip.kind == DeviceFailure::Kind::Cancelled; }

        // What a device address text that is not an IPv4 address brings: no protocol was
        // tried, and both say why.
        static Result NotAnAddress();
    };

    // settings: how long each protocol's answers are awaited.
    explicit CDeviceProbe(const DevicePorts& ports, const DeviceSettings& settings = {});
    // Whose Cancel ends a probe's waits at once; it must outlive the probe.
    void SetCancel(CWaitCancel* cancel);

    // host: the chosen adapter's address, which EtherNet/IP requests carry.
    Result ProbeDevice(const Ipv4Address& device, const Ipv4Address& host);
    Kind Probe(const Ipv4Address& device, const Ipv4Address& host) {
        return ProbeDevice(device, host).kind;
    }
    // True when the device is one of the maker's EtherNet/IP adapters.
    bool ProbeEipDevice(const Ipv4Address& device, const Ipv4Address& host);

private:
    bool ProbeEip(const Ipv4Address& device, const Ipv4Address& host, Result& result);

    CEipClient m_eip;
    CModbusClient m_modbus;
};
