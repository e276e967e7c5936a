#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "core/CDeviceProbe.h"
#include "core/DeviceSettings.h"
#include "net/DevicePorts.h"

#include <QString>

// Turns BOOTP off in a device that has its address, the last step of commissioning: the
// device keeps the address and stops asking. The probe says which protocol it speaks;
// EtherNet/IP writes the TCP/IP Interface object's configuration, Modbus TCP the BOOTP
// register. Right before the write, the host's neighbour entry for the address must hold the
// bound MAC: a device that took the address in the meantime is not written to.
namespace disablebootp {

struct Outcome {
    CDeviceProbe::Kind kind = CDeviceProbe::Kind::Unreachable;
    bool done = false;
    QString reason; // why not, for the message's second line; empty when done
};

// device and deviceMac: the binding; neighbourTable: the host's neighbour table
// (/proc/net/arp's form).
Outcome Run(CDeviceProbe& probe, const DevicePorts& ports, const DeviceSettings& settings,
            Ipv4Address device, Ipv4Address host, const MacAddress& deviceMac,
            const QString& neighbourTable);

} // namespace disablebootp
