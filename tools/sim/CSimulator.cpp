/*
 * Builds the simulated devices and wires the servers, the BOOTP client and the address applier to
 * them through signals. The first device drives the servers: a reboot request from Modbus or
 * EtherNet/IP reaches it, its going down closes them and its coming up opens them again. Start
 * opens the servers and then BOOTP, and closes the servers if BOOTP fails; Stop goes the other
 * way. m_bStarted tells a reboot that ends whether the ports may be reopened.
 */
#include "CSimulator.h"

#include "CSimAddressApplier.h"
#include "CSimBootpClient.h"
#include "CSimDevice.h"
#include "CSimDiscoveryResponder.h"
#include "CSimEipServer.h"
#include "CSimModbusServer.h"

CSimulator::CSimulator(const SimConfig& config, QObject* parent)
    : QObject(parent), m_config(config) {
    // Device i gets the first MAC plus i, so each has its own on the network.
    for (int i = 0; i < m_config.m_nCount; ++i)
        m_devices.push_back(std::make_unique<CSimDevice>(m_config, SimMacAt(m_config.m_mac, i)));
    // m_nCount must be at least 1, which ParseSimCommandLine ensures; with no device there is no
    // first one.
    CSimDevice& first = *m_devices.front();
    const bool eip =
        m_config.m_protocols == SimProtocols::Eip || m_config.m_protocols == SimProtocols::Both;
    const bool modbus =
        m_config.m_protocols == SimProtocols::Modbus || m_config.m_protocols == SimProtocols::Both;
    if (eip) {
        m_eip = std::make_unique<CSimEipServer>(first, m_config);
        connect(m_eip.get(), &CSimEipServer::rebootRequested, &first, &CSimDevice::Reboot);
        // Every device of the group answers discovery, each with its own identity.
        std::vector<CSimDevice*> all;
        for (auto& d : m_devices)
            all.push_back(d.get());
        m_discovery = std::make_unique<CSimDiscoveryResponder>(all, m_config);
    }
    if (modbus) {
        m_modbus = std::make_unique<CSimModbusServer>(first, m_config);
        connect(m_modbus.get(), &CSimModbusServer::rebootRequested, &first, &CSimDevice::Reboot);
    }
    if (m_config.m_bBootpClient) {
        std::vector<CSimDevice*> all;
        for (auto& d : m_devices)
            all.push_back(d.get());
        m_bootp = std::make_unique<CSimBootpClient>(all, m_config);
        connect(m_bootp.get(), &CSimBootpClient::message, this, &CSimulator::message);
        for (auto& d : m_devices) {
            CSimDevice* device = d.get();
            // m_bootp is the context, so the lambda is disconnected once the client is gone.
            connect(device, &CSimDevice::startedAsking, m_bootp.get(),
                    [this, device] { m_bootp->AskNow(device); });
        }
    }
    if (!m_config.m_strApplyInterface.isEmpty()) {
        m_applier = std::make_unique<CSimAddressApplier>(m_config.m_strApplyInterface);
        connect(m_applier.get(), &CSimAddressApplier::message, this, &CSimulator::message);
        connect(&first, &CSimDevice::addressChanged, m_applier.get(),
                [this, &first] { m_applier->Apply(first.Ip(), first.Mask(), first.Gateway()); });
    }
    connect(&first, &CSimDevice::wentDown, this, [this] {
        closeServers();
        emit message(QStringLiteral("%1 rebooting").arg(Device().MacTextOf()));
    });
    connect(&first, &CSimDevice::cameUp, this, &CSimulator::onCameUp);
}

CSimulator::~CSimulator() {
    // Done while all members still exist. They then go in reverse order of declaration, so the
    // servers are gone before the devices they refer to.
    Stop();
}

bool CSimulator::Start(QString* error) {
    if (m_bStarted)
        return true;
    if (!openServers(error))
        return false;
    // An address held from the start, such as a static one, is put on the interface here instead
    // of waiting for addressChanged.
    if (m_applier && Device().HasAddress())
        m_applier->Apply(Device().Ip(), Device().Mask(), Device().Gateway());
    if (m_bootp && !m_bootp->Open(error)) {
        closeServers();
        return false;
    }
    // Set only when everything is open, so a failed Start can be tried again.
    m_bStarted = true;
    const CSimDevice& first = Device();
    emit message(
        QStringLiteral("%1 \"%2\" up: %3, EtherNet/IP %4, Modbus TCP %5%6")
            .arg(first.MacTextOf(), first.Identity().m_strName,
                 first.HasAddress() ? QStringLiteral("static address %1").arg(first.Ip())
                                    : QStringLiteral("asking for an address by BOOTP"),
                 EipPort() ? QStringLiteral("on port %1").arg(EipPort()) : QStringLiteral("off"),
                 ModbusPort() ? QStringLiteral("on port %1").arg(ModbusPort())
                              : QStringLiteral("off"),
                 m_devices.size() > 1
                     ? QStringLiteral(", %1 devices on BOOTP").arg(m_devices.size())
                     : QString()));
    return true;
}

void CSimulator::Stop() {
    if (m_bootp)
        m_bootp->Close();
    closeServers();
    // A device that is switched off takes its address with it.
    if (m_applier && m_bStarted)
        m_applier->Apply(QString(), QString(), QString());
    // Cleared last, as the test above needs it. From here on, a reboot that ends does not open the
    // servers again.
    m_bStarted = false;
}

quint16 CSimulator::EipPort() const {
    return m_eip ? m_eip->Port() : 0;
}
quint16 CSimulator::ModbusPort() const {
    return m_modbus ? m_modbus->Port() : 0;
}
quint16 CSimulator::DiscoveryPort() const {
    return m_discovery ? m_discovery->Port() : 0;
}

// All or nothing: a failure closes what was opened before it, so the caller is not left with half
// a set.
bool CSimulator::openServers(QString* error) {
    // A device that answers nothing at all does not even open its ports.
    if (m_config.m_faults.m_bNoAnswer)
        return true;
    if (m_eip && !m_eip->Listen(error))
        return false;
    if (m_modbus && !m_modbus->Listen(error)) {
        if (m_eip)
            m_eip->Close();
        return false;
    }
    if (m_discovery && !m_discovery->Open(error)) {
        closeServers();
        return false;
    }
    return true;
}

void CSimulator::closeServers() {
    if (m_eip)
        m_eip->Close();
    if (m_modbus)
        m_modbus->Close();
    if (m_discovery)
        m_discovery->Close();
}

void CSimulator::onCameUp() {
    QString error;
    // After Stop the servers stay closed. A failure to reopen is only reported: the simulator runs
    // on, and the line below is sent as well.
    if (m_bStarted && !openServers(&error))
        emit message(QStringLiteral("after reboot: %1").arg(error));
    emit message(
        QStringLiteral("%1 up again: %2")
            .arg(Device().MacTextOf(), Device().HasAddress()
                                           ? QStringLiteral("address %1").arg(Device().Ip())
                                           : QStringLiteral("asking for an address by BOOTP")));
}
