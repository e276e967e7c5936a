/*
 * Runs a CSimulator inside a worker thread's event loop and hands its start result and ports to
 * the creating thread through a semaphore. After that, call() posts work into the loop and waits,
 * while printed lines cross over under a mutex. Destruction ends the loop and joins the thread.
 */
#include "sim/SimThread.h"

#include "support/NetNamespace.h"

#include <QMutex>
#include <QSemaphore>

class SimThread::Worker : public QThread {
public:
    Worker(const SimConfig& config, const NetNamespace* ns) : m_config(config), m_ns(ns) {}

    void run() override {
        std::unique_ptr<NetnsScope> scope;
        // Entering a namespace affects only the calling thread, so it happens here, before any
        // socket exists. The scope is declared outside the block below and so outlives the
        // simulator.
        if (m_ns) {
            scope = std::make_unique<NetnsScope>(*m_ns);
            if (!scope->ok()) {
                m_error = QStringLiteral("cannot enter the namespace");
                // Released on failure too, or the constructor would wait forever.
                m_ready.release();
                return;
            }
        }
        {
            // Built here rather than in the constructor so that the object belongs to this thread,
            // which is where call() then runs its functions.
            CSimulator simulator(m_config);
            QObject::connect(&simulator, &CSimulator::message, [this](const QString& line) {
                QMutexLocker lock(&m_mutex);
                m_lines << line;
            });
            m_simulator = &simulator;
            m_ok = simulator.Start(&m_error);
            m_eipPort = simulator.EipPort();
            m_modbusPort = simulator.ModbusPort();
            m_discoveryPort = simulator.DiscoveryPort();
            // Everything the constructor copies must be written before this release.
            m_ready.release();
            if (m_ok)
                exec();
            simulator.Stop();
            m_simulator = nullptr;
        }
    }

    SimConfig m_config;
    const NetNamespace* m_ns;
    CSimulator* m_simulator = nullptr;
    QSemaphore m_ready;
    bool m_ok = false;
    QString m_error;
    quint16 m_eipPort = 0;
    quint16 m_modbusPort = 0;
    quint16 m_discoveryPort = 0;
    QMutex m_mutex;
    QStringList m_lines;
};

SimThread::SimThread(const SimConfig& config, const NetNamespace* ns)
    : m_worker(std::make_unique<Worker>(config, ns)) {
    m_worker->start();
    m_worker->m_ready.acquire();
    m_bStarted = m_worker->m_ok;
    m_strError = m_worker->m_error;
    m_nEipPort = m_worker->m_eipPort;
    m_nModbusPort = m_worker->m_modbusPort;
    m_nDiscoveryPort = m_worker->m_discoveryPort;
}

SimThread::~SimThread() {
    m_worker->quit();
    // A QThread must not be destroyed while running, so the join comes before m_worker goes.
    m_worker->wait();
}

// Does nothing if the start failed, since no event loop would ever run f. Calling it from the
// simulator's own thread would deadlock, because it waits for that same thread.
void SimThread::call(const std::function<void(CSimulator&)>& f) {
    if (!m_bStarted)
        return;
    CSimulator* sim = m_worker->m_simulator;
    QMetaObject::invokeMethod(
        sim, [sim, &f] { f(*sim); }, Qt::BlockingQueuedConnection);
}

QStringList SimThread::lines() {
    QMutexLocker lock(&m_worker->m_mutex);
    return m_worker->m_lines;
}

SimConfig LoopbackSimConfig() {
    SimConfig config = LoopbackSimDevice();
    // The restart tests time their sleeps against this value.
    config.m_nRebootDelayMs = 200;
    config.m_nFrameTimeoutMs = 300;
    return config;
}

SimConfig NamespaceSimConfig(const QString& staticIp) {
    SimConfig config = LoopbackSimConfig();
    config.m_listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    config.m_nDiscoveryPort = 44818;
    config.m_nEipPort = 44818;
    config.m_nModbusPort = 502;
    config.m_strStaticIp = staticIp;
    config.m_strStaticMask = QStringLiteral("255.255.255.0");
    return config;
}
