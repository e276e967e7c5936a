#pragma once

#include "core/CDeviceProbe.h"
#include "core/DeviceSettings.h"
#include "net/DevicePorts.h"

#include <QString>

// Turns BOOTP off in a device that has its address, the last step of commissioning: the
// device keeps the address and stops asking. The probe says which protocol it speaks;
// EtherNet/IP writes the TCP/IP Interface object's configuration, Modbus TCP the BOOTP
// register.
namespace disablebootp {

struct Outcome {
    CDeviceProbe::Kind kind = CDeviceProbe::Kind::Unreachable;
    bool done = false;
    QString reason; // why not, for the message's second line; empty when done
};

Outcome Run(CDeviceProbe& probe, const DevicePorts& ports, const DeviceSettings& settings,
            const QString& deviceIp, const QString& hostIp);

} // namespace disablebootp
