#pragma once

#include "SimConfig.h"
#include "wire/IdentityItem.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>

// One virtual adapter: its identity, its switches and its address, and the course of a
// reboot. The servers and the BOOTP side read and change it; it tells them when it goes down,
// comes back, or its address changes.
class CSimDevice : public QObject {
    Q_OBJECT
public:
    CSimDevice(const SimConfig& config, const std::array<std::uint8_t, 6>& mac,
               QObject* parent = nullptr);

    const std::array<std::uint8_t, 6>& Mac() const { return m_mac; }
    QString MacTextOf() const;
    const SimIdentity& Identity() const { return m_identity; }
    std::uint32_t SerialNumber() const;
    // The identity item of a ListIdentity answer, over TCP or UDP; eipPort is the TCP port
    // it names. A device that has no address of its own yet says 0.0.0.0: a scanner goes by
    // where the answer came from.
    IdentityItem ListIdentityItem(quint16 eipPort) const;

    bool IsUp() const { return m_bUp; }
    // True while the device broadcasts requests: up, BOOTP switch on, no address.
    bool WantsAddress() const { return m_bUp && m_bBootp && m_strIp.isEmpty(); }

    bool BootpEnabled() const { return m_bBootp; }
    // The switch takes effect at the next boot: an address the device holds stays until then.
    void SetBootpEnabled(bool on);
    bool ArpEnabled() const { return m_bArp; }
    void SetArpEnabled(bool on) { m_bArp = on; }
    std::uint8_t RunIdleInput() const { return m_nRunIdleInput; }
    std::uint8_t RunIdleOutput() const { return m_nRunIdleOutput; }
    void SetRunIdleInput(std::uint8_t v) { m_nRunIdleInput = v; }
    void SetRunIdleOutput(std::uint8_t v) { m_nRunIdleOutput = v; }

    // The TCP/IP Interface object's Configuration Control: the BOOTP switch in the low four
    // bits, the rest kept as written.
    std::uint32_t ConfigurationControl() const;
    // False (and nothing changes) for an address method other than static or BOOTP.
    bool SetConfigurationControl(std::uint32_t value);

    bool HasAddress() const { return !m_strIp.isEmpty(); }
    const QString& Ip() const { return m_strIp; }
    const QString& Mask() const { return m_strMask; }
    const QString& Gateway() const { return m_strGateway; }
    // An address given by BOOTP.
    void TakeAddress(const QString& ip, const QString& mask, const QString& gateway);
    // The reset datagram: address dropped, BOOTP switch on, requests start again.
    void ResetToNetworkDefaults();

    // Goes down at once and comes back after the configured delay. A reboot while down does
    // nothing more.
    void Reboot();

signals:
    void wentDown();
    void cameUp();
    // The address was taken, dropped or kept; old is what the device had before.
    void addressChanged(const QString& oldIp, const QString& oldMask);
    // The device has just begun to want an address (boot or reset).
    void startedAsking();

private:
    void boot();
    void setAddress(const QString& ip, const QString& mask, const QString& gateway);

    std::array<std::uint8_t, 6> m_mac;
    SimIdentity m_identity;
    int m_nRebootDelayMs;
    bool m_bUp = false;
    bool m_bBootp = true;
    bool m_bArp = true;
    std::uint8_t m_nRunIdleInput = 1;
    std::uint8_t m_nRunIdleOutput = 1;
    std::uint32_t m_dwConfigUpperBits = 0x10;
    QString m_strIp;
    QString m_strMask;
    QString m_strGateway;
    QTimer m_rebootTimer;
};
