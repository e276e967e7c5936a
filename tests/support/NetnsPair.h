#pragma once

#include "support/NetNamespace.h"

#include <memory>
#include <string>
#include <utility>

// One end of a veth pair: the stem of its namespace's name, the interface's name, and what
// the interface is given.
struct NetnsEnd {
    NetnsEnd(std::string stem, std::string ifName, std::string address = {}, std::string mac = {})
        : stem(std::move(stem)), ifName(std::move(ifName)), address(std::move(address)),
          mac(std::move(mac)) {}

    std::string stem;
    std::string ifName;
    std::string address; // "10.81.0.1/24"; empty: none, like an adapter fresh from the factory
    std::string mac;     // "02:54:57:00:00:01"; empty: the one the kernel made up
};

// A host namespace and a device namespace joined by a veth pair, both ends up: the set-up of
// every test that puts real sockets on two sides of a link. A simulated device's end carries
// the MAC the device announces, so that what the host learns of the link matches what the
// device says of itself.
class NetnsPair {
public:
    // The whole skip reason when namespaces cannot be made here.
    static bool CanCreate(std::string* whyNot);

    NetnsPair(const NetnsEnd& host, const NetnsEnd& device);
    // A further device on a link of its own to a host namespace that outlives this pair;
    // hostEnd's stem goes unused.
    NetnsPair(const NetNamespace& host, const NetnsEnd& hostEnd, const NetnsEnd& device);
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    bool ok() const { return m_strError.empty(); }
    // The step that failed, for the assertion's message.
    const std::string& error() const { return m_strError; }

    const NetNamespace& host() const { return *m_host; }
    const NetNamespace& device() const { return m_device; }
    const std::string& hostIf() const { return m_strHostIf; }
    const std::string& deviceIf() const { return m_strDeviceIf; }

    // Gives the device's end another MAC; the link goes down for the change and up again.
    bool SetDeviceMac(const std::string& mac);

private:
    void Join(const NetnsEnd& hostEnd, const NetnsEnd& device);
    bool SetMac(const NetNamespace& ns, const std::string& ifName, const std::string& mac);
    bool Step(const NetNamespace& ns, const std::string& args);

    std::unique_ptr<NetNamespace> m_ownHost;
    const NetNamespace* m_host = nullptr;
    NetNamespace m_device;
    std::string m_strHostIf, m_strDeviceIf;
    std::string m_strError;
};
