/*
 * Switches BOOTP off on one device, over whichever protocol the probe finds it answering. The
 * change is written only after the neighbour check confirms that the address still belongs to the
 * expected MAC address, so a different device that has taken the address is left alone. Each
 * protocol branch opens its own client, runs that check, writes, and closes again. The outcome
 * carries the probed kind, whether the write succeeded, and otherwise a text for the operator.
 */
#include "DisableBootp.h"

#include "core/DeviceReason.h"
#include "core/NeighbourCheck.h"
#include "net/CEipClient.h"
#include "net/CModbusClient.h"

namespace disablebootp {

Outcome Run(CDeviceProbe& probe, const DevicePorts& ports, const DeviceSettings& settings,
            Ipv4Address device, Ipv4Address host, const MacAddress& deviceMac,
            const QString& neighbourTable) {
    Outcome outcome;
    const QString ipText = device.toText();
    const CDeviceProbe::Result probed = probe.ProbeDevice(device, host);
    outcome.kind = probed.kind;
    // The probe's connection has just made the host resolve the address again.
    const auto isBound = [&](const NeighbourCheck::LinkReader& readLink) {
        // Besides answering yes or no, this leaves the refusal text in outcome.reason, so a branch
        // that gets false has nothing more to report. An empty text means the device was
        // confirmed.
        outcome.reason = NeighbourCheck::RefusalText(
            NeighbourCheck::Confirm(neighbourTable, device, deviceMac, readLink), device,
            deviceMac);
        return outcome.reason.isEmpty();
    };
    switch (probed.kind) {
    case CDeviceProbe::Kind::EtherNetIp: {
        CEipClient client(ports.m_nEip);
        client.SetAnswerBoundMs(settings.m_nEipBoundMs);
        client.EipBegin();
        // Behind a router the host has no entry: the device's Ethernet Link object says.
        const auto readLink = [&]() -> std::optional<MacAddress> {
            MacAddress mac;
            return client.ReadPhysicalAddress(device, host, mac) ? std::optional(mac)
                                                                 : std::nullopt;
        };
        if (isBound(readLink)) {
            outcome.done = client.SetBootpEnable(device, host, false);
            // Taken before the session ends, while LastFailure() still describes this write.
            if (!outcome.done)
                outcome.reason = devicereason::ChangeResult(client.LastFailure());
        }
        // Runs whether the change was refused, failed or made, so EipBegin is always paired.
        client.EipEnd();
        break;
    }
    case CDeviceProbe::Kind::ModbusTcp: {
        CModbusClient client(ports.m_nModbus);
        client.SetAnswerWaitMs(unsigned(settings.m_nModbusWaitMs));
        if (client.ConnectDevice(device)) {
            // No link reader is passed, so this branch offers the check no way to ask the device
            // for its MAC address. The break skips the disconnect further down, hence the one
            // here.
            if (!isBound({})) {
                client.DisconnectDevice();
                break;
            }
            outcome.done = client.SetBootpEnable(false);
            if (!outcome.done)
                outcome.reason = devicereason::ChangeResult(client.LastFailure());
            client.DisconnectDevice();
        } else {
            outcome.reason = devicereason::WithReason(
                devicereason::Line(ipText, client.LastFailure()),
                devicereason::Cause(client.LastFailure(), devicereason::Protocol::ModbusTcp));
        }
        break;
    }
    case CDeviceProbe::Kind::Unreachable:
        outcome.reason = devicereason::WithReason(probed.Reason(ipText), probed.Cause());
        break;
    }
    return outcome;
}

} // namespace disablebootp
