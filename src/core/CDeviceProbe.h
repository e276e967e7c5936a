#pragma once

#include "core/DeviceSettings.h"
#include "net/CEipClient.h"
#include "net/CModbusClient.h"
#include "net/DeviceFailure.h"
#include "net/DevicePorts.h"

#include <QString>

#include <cstdint>
#include <optional>

// Finds out which protocol a device speaks, each time it is asked: the first protocol whose
// probe succeeds decides the configuration window.
class CDeviceProbe {
public:
    enum class Kind { EtherNetIp, ModbusTcp, Unreachable };

    // Who an EtherNet/IP device that is not one of the maker's adapters says it is.
    struct Identity {
        std::uint16_t vendorId = 0;
        QString productName; // empty when the device would not give it
    };

    struct Result {
        Kind kind = Kind::Unreachable;
        DeviceFailure eip;    // why the EtherNet/IP probe failed; None when the device answered
        DeviceFailure modbus; // why the Modbus TCP probe failed; None when it was not needed
        // Set when the device answered EtherNet/IP with an identity that is not the maker's.
        std::optional<Identity> foreign;
        // The second line of "Cannot connect to device.": why neither protocol brought the
        // device; empty unless the device is unreachable.
        QString Reason(const QString& deviceIp) const;
    };

    // settings: how long each protocol's answers are awaited.
    explicit CDeviceProbe(const DevicePorts& ports, const DeviceSettings& settings = {});

    // hostIp: the chosen adapter's address, which EtherNet/IP requests carry.
    Result ProbeDevice(const QString& deviceIp, const QString& hostIp);
    Kind Probe(const QString& deviceIp, const QString& hostIp) {
        return ProbeDevice(deviceIp, hostIp).kind;
    }
    // True when the device is one of the maker's EtherNet/IP adapters.
    bool ProbeEipDevice(const QString& deviceIp, const QString& hostIp);

private:
    bool ProbeEip(const QString& deviceIp, const QString& hostIp, Result& result);

    CEipClient m_eip;
    CModbusClient m_modbus;
};
