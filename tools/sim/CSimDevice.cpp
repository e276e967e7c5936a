/*
 * Holds the state of one simulated adapter and runs its restart. Reboot marks it down and starts a
 * single-shot timer; when that fires, boot marks it up again, drops the address if BOOTP is on and
 * tells the listeners by signal. After construction, address changes all go through setAddress,
 * the one place that emits addressChanged. The constructor writes static settings directly, as
 * nobody can be connected yet.
 */
#include "CSimDevice.h"

#include "wire/EipConstants.h"

#include <QHostAddress>

CSimDevice::CSimDevice(const SimConfig& config, const std::array<std::uint8_t, 6>& mac,
                       QObject* parent)
    : QObject(parent), m_mac(mac), m_identity(config.m_identity),
      m_nRebootDelayMs(config.m_nRebootDelayMs) {
    if (!config.m_strStaticIp.isEmpty()) {
        m_bBootp = false;
        m_strIp = config.m_strStaticIp;
        m_strMask = config.m_strStaticMask;
        m_strGateway = config.m_strStaticGateway;
    }
    m_rebootTimer.setSingleShot(true);
    connect(&m_rebootTimer, &QTimer::timeout, this, &CSimDevice::boot);
    // Power-on: the first boot happens as the device is made, so that its state can be read
    // at once; Start of the simulator then announces it.
    m_bUp = true;
}

QString CSimDevice::MacTextOf() const {
    return MacAddress(m_mac).toText();
}

// The last four MAC bytes, highest first: 02:00:0A:0B:0C:0D gives 0x0A0B0C0D. Devices that differ
// in those bytes have different serial numbers.
std::uint32_t CSimDevice::SerialNumber() const {
    return (std::uint32_t(m_mac[2]) << 24) | (std::uint32_t(m_mac[3]) << 16) |
           (std::uint32_t(m_mac[4]) << 8) | m_mac[5];
}

IdentityItem CSimDevice::ListIdentityItem(quint16 eipPort) const {
    IdentityItem item;
    item.sinPort = eipPort;
    QHostAddress address;
    if (address.setAddress(m_strIp))
        item.sinAddress = address.toIPv4Address();
    item.vendorId = m_identity.m_wVendorId;
    item.deviceType = m_identity.m_wDeviceType;
    item.productCode = m_identity.m_wProductCode;
    item.revisionMajor = m_identity.m_nRevisionMajor;
    item.revisionMinor = m_identity.m_nRevisionMinor;
    item.serialNumber = SerialNumber();
    item.productName = m_identity.m_strName.toLatin1().left(32).toStdString();
    item.state = eip::kIdentityStateOperational;
    return item;
}

void CSimDevice::SetBootpEnabled(bool on) {
    m_bBootp = on;
}

// The method bits are made from the switch at each read, so a change through SetBootpEnabled shows
// here too.
std::uint32_t CSimDevice::ConfigurationControl() const {
    return (m_dwConfigUpperBits & ~eip::kConfigMethodMask) |
           (m_bBootp ? eip::kConfigMethodBootp : eip::kConfigMethodStatic);
}

bool CSimDevice::SetConfigurationControl(std::uint32_t value) {
    const std::uint32_t method = value & eip::kConfigMethodMask;
    if (method != eip::kConfigMethodBootp && method != eip::kConfigMethodStatic)
        return false;
    m_dwConfigUpperBits = value & ~eip::kConfigMethodMask;
    SetBootpEnabled(method == eip::kConfigMethodBootp);
    return true;
}

void CSimDevice::TakeAddress(const QString& ip, const QString& mask, const QString& gateway) {
    setAddress(ip, mask, gateway);
}

// While the device is down WantsAddress is false, so startedAsking then waits for boot to emit it.
void CSimDevice::ResetToNetworkDefaults() {
    m_bBootp = true;
    setAddress(QString(), QString(), QString());
    if (WantsAddress())
        emit startedAsking();
}

void CSimDevice::Reboot() {
    if (!m_bUp)
        return;
    // The flag falls before the signal, so listeners already see the device as down. The address
    // stays readable until boot.
    m_bUp = false;
    emit wentDown();
    m_rebootTimer.start(m_nRebootDelayMs);
}

void CSimDevice::boot() {
    m_bUp = true;
    // With BOOTP on the device forgets its address at every boot and asks again; with it off
    // the last address stays.
    if (m_bBootp)
        setAddress(QString(), QString(), QString());
    // Comes after the address is dropped, so listeners to cameUp find the state the device starts
    // with.
    emit cameUp();
    if (WantsAddress())
        emit startedAsking();
}

// The three fields are set before the signal, so a receiver reads the new values and gets the old
// ones as arguments. A change of gateway alone emits nothing.
void CSimDevice::setAddress(const QString& ip, const QString& mask, const QString& gateway) {
    const QString oldIp = m_strIp;
    const QString oldMask = m_strMask;
    m_strIp = ip;
    m_strMask = mask;
    m_strGateway = gateway;
    if (oldIp != ip || oldMask != mask)
        emit addressChanged(oldIp, oldMask);
}
