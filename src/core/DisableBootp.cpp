#include "DisableBootp.h"

#include "core/DeviceReason.h"
#include "net/CEipClient.h"
#include "net/CModbusClient.h"

namespace disablebootp {

Outcome Run(CDeviceProbe& probe, const DevicePorts& ports, const DeviceSettings& settings,
            const QString& deviceIp, const QString& hostIp) {
    Outcome outcome;
    const CDeviceProbe::Result probed = probe.ProbeDevice(deviceIp, hostIp);
    outcome.kind = probed.kind;
    switch (probed.kind) {
    case CDeviceProbe::Kind::EtherNetIp: {
        CEipClient client(ports.m_nEip);
        client.SetAnswerBoundMs(settings.m_nEipBoundMs);
        client.EipBegin();
        outcome.done = client.SetBootpEnable(deviceIp, hostIp, false);
        client.EipEnd();
        if (!outcome.done)
            outcome.reason = devicereason::ChangeResult(client.LastFailure());
        break;
    }
    case CDeviceProbe::Kind::ModbusTcp: {
        CModbusClient client(ports.m_nModbus);
        client.SetAnswerWaitMs(unsigned(settings.m_nModbusWaitMs));
        if (client.ConnectDevice(deviceIp)) {
            outcome.done = client.SetBootpEnable(false);
            if (!outcome.done)
                outcome.reason = devicereason::ChangeResult(client.LastFailure());
            client.DisconnectDevice();
        } else {
            outcome.reason = devicereason::Line(deviceIp, client.LastFailure());
        }
        break;
    }
    case CDeviceProbe::Kind::Unreachable:
        outcome.reason = probed.Reason(deviceIp);
        break;
    }
    return outcome;
}

} // namespace disablebootp
