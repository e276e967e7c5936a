#pragma once

#include "CSimulator.h"

#include <QThread>

#include <functional>
#include <memory>

class NetNamespace;

// Runs a simulator on a thread of its own, so that a test can talk to it with blocking
// clients (libmodbus's, plain sockets) from the test thread. With a namespace, the thread
// lives in it from start to end, so the simulator's sockets and its ip calls are there too.
class SimThread {
public:
    explicit SimThread(const SimConfig& config, const NetNamespace* ns = nullptr);
    ~SimThread();
    SimThread(const SimThread&) = delete;
    SimThread& operator=(const SimThread&) = delete;

    bool started() const { return m_bStarted; }
    const QString& error() const { return m_strError; }
    quint16 eipPort() const { return m_nEipPort; }
    quint16 modbusPort() const { return m_nModbusPort; }
    quint16 discoveryPort() const { return m_nDiscoveryPort; }

    // Runs f on the simulator's thread and waits for it.
    void call(const std::function<void(CSimulator&)>& f);
    // Every line the simulator printed so far.
    QStringList lines();

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
    bool m_bStarted = false;
    QString m_strError;
    quint16 m_nEipPort = 0;
    quint16 m_nModbusPort = 0;
    quint16 m_nDiscoveryPort = 0;
};

// A configuration for tests on loopback: free ports, no BOOTP traffic, short reboots.
SimConfig LoopbackSimConfig();
// The same device as a real one in a namespace: at its static address (a /24) on every
// address of the namespace, at the protocols' own ports (44818 for ListIdentity and
// EtherNet/IP, 502 for Modbus TCP).
SimConfig NamespaceSimConfig(const QString& staticIp);
