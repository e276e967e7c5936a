/*
 * Builds the two-sided link in one go: namespaces, veth pair, MACs, then addresses. The first step
 * to fail leaves its text in m_strError and ends the set-up, and an empty text is what ok()
 * reports as success.
 */
#include "support/NetnsPair.h"

bool NetnsPair::CanCreate(std::string* whyNot) {
    std::string reason;
    if (NetNamespace::CanCreate(&reason))
        return true;
    *whyNot = "network namespace test skipped: " + reason;
    return false;
}

NetnsPair::NetnsPair(const NetnsEnd& host, const NetnsEnd& device)
    : m_ownHost(std::make_unique<NetNamespace>(host.stem)), m_host(m_ownHost.get()),
      m_device(device.stem) {
    Join(host, device);
}

// m_ownHost stays null here, so the destructor removes only the device's namespace and leaves the
// caller's host alone.
NetnsPair::NetnsPair(const NetNamespace& host, const NetnsEnd& hostEnd, const NetnsEnd& device)
    : m_host(&host), m_device(device.stem) {
    Join(hostEnd, device);
}

void NetnsPair::Join(const NetnsEnd& hostEnd, const NetnsEnd& device) {
    m_strHostIf = hostEnd.ifName;
    m_strDeviceIf = device.ifName;
    if (!m_host->ok() || !m_device.ok()) {
        m_strError = "'ip netns add' failed";
        return;
    }
    if (!NetNamespace::Link(*m_host, m_strHostIf, m_device, m_strDeviceIf)) {
        m_strError = "no veth pair " + m_strHostIf + " - " + m_strDeviceIf;
        return;
    }
    // MACs come before addresses because SetMac takes the link down and up again; the addresses
    // then go onto a link that stays up.
    if (!hostEnd.mac.empty() && !SetMac(*m_host, m_strHostIf, hostEnd.mac))
        return;
    if (!device.mac.empty() && !SetDeviceMac(device.mac))
        return;
    if (!hostEnd.address.empty() &&
        !Step(*m_host, "addr add " + hostEnd.address + " dev " + m_strHostIf))
        return;
    if (!device.address.empty())
        Step(m_device, "addr add " + device.address + " dev " + m_strDeviceIf);
}

bool NetnsPair::SetDeviceMac(const std::string& mac) {
    return SetMac(m_device, m_strDeviceIf, mac);
}

bool NetnsPair::SetMac(const NetNamespace& ns, const std::string& ifName, const std::string& mac) {
    return Step(ns, "link set " + ifName + " down") &&
           Step(ns, "link set " + ifName + " address " + mac) &&
           Step(ns, "link set " + ifName + " up");
}

bool NetnsPair::Step(const NetNamespace& ns, const std::string& args) {
    if (ns.Ip(args))
        return true;
    // Only the first failure is kept, as later ones may follow from it. It is not cleared either:
    // ok() stays false even if a later SetDeviceMac succeeds.
    if (m_strError.empty())
        m_strError = "'ip -n " + ns.name() + " " + args + "' failed";
    return false;
}
