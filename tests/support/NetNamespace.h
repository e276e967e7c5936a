#pragma once

#include <string>

// Network namespaces that a test makes for itself and removes again, so that real sockets on
// the real BOOTP ports can talk across a veth pair without touching the host's network.
// Making them needs root; CanCreate says why not when it cannot.
class NetNamespace {
public:
    static bool CanCreate(std::string* whyNot);

    // Makes a namespace with a unique name derived from stem, with its loopback up.
    explicit NetNamespace(const std::string& stem);
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    bool ok() const { return m_ok; }
    const std::string& name() const { return m_name; }

    // Runs "ip -n <name> <args>"; true on success.
    bool Ip(const std::string& args) const;

    // Joins a with b by a veth pair named ifA (in a) and ifB (in b).
    static bool Link(const NetNamespace& a, const std::string& ifA, const NetNamespace& b,
                     const std::string& ifB);

private:
    std::string m_name;
    bool m_ok = false;
};

// Moves the calling thread into a namespace for its lifetime. Sockets made meanwhile stay in
// that namespace after the thread has come back.
class NetnsScope {
public:
    explicit NetnsScope(const NetNamespace& ns);
    ~NetnsScope();
    NetnsScope(const NetnsScope&) = delete;
    NetnsScope& operator=(const NetnsScope&) = delete;
    bool ok() const { return m_ok; }

private:
    int m_home = -1;
    bool m_ok = false;
};

// A plain UDP socket of the test's own, for the device side: no project code involved.
class PlainUdp {
public:
    // Bound to port on every address, broadcast allowed, tied to ifName when given.
    PlainUdp(unsigned short port, const std::string& ifName = std::string());
    ~PlainUdp();
    PlainUdp(const PlainUdp&) = delete;
    PlainUdp& operator=(const PlainUdp&) = delete;
    bool ok() const { return m_fd >= 0; }
    unsigned short LocalPort() const;
    bool SendTo(const std::string& address, unsigned short port, const void* data,
                std::size_t length);
    // Waits for one datagram while the Qt event loop keeps running; -1 on time-out.
    long ReceiveWithEvents(void* buffer, std::size_t size, int timeoutMs,
                           std::string* fromAddress = nullptr, unsigned short* fromPort = nullptr);

private:
    int m_fd = -1;
};
