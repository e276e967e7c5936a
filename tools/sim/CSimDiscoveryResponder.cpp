#include "CSimDiscoveryResponder.h"

#include "CSimDevice.h"
#include "SimConfig.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>

namespace {

// Enough for any request a scanner sends; a longer datagram is cut and then not a request.
constexpr qint64 kLargestRequest = 600;

} // namespace

CSimDiscoveryResponder::CSimDiscoveryResponder(std::vector<CSimDevice*> devices,
                                               const SimConfig& config, QObject* parent)
    : QObject(parent), m_devices(std::move(devices)), m_config(config),
      m_nPort(config.m_nDiscoveryPort) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &CSimDiscoveryResponder::onReadyRead);
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CSimDiscoveryResponder::SendDue);
}

bool CSimDiscoveryResponder::Open(QString* error) {
    if (m_socket.state() == QAbstractSocket::BoundState)
        return true;
    // Broadcasts reach only a socket bound to every address; a loopback simulator listens on
    // its own address alone.
    const QHostAddress address = m_config.m_listenAddress == QHostAddress(QHostAddress::LocalHost)
                                     ? m_config.m_listenAddress
                                     : QHostAddress(QHostAddress::AnyIPv4);
    if (!m_socket.bind(address, m_nPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        if (error)
            *error = QStringLiteral("EtherNet/IP discovery port %1: %2")
                         .arg(m_nPort)
                         .arg(m_socket.errorString());
        return false;
    }
    m_nPort = m_socket.localPort();
    return true;
}

void CSimDiscoveryResponder::Close() {
    m_timer.stop();
    m_waiting.clear();
    m_socket.close();
}

void CSimDiscoveryResponder::onReadyRead() {
    QList<QHostAddress> own; // read once per notice, when a request needs it
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket.receiveDatagram(kLargestRequest);
        const QByteArray data = d.data();
        listidentity::Context context{};
        if (!listidentity::IsRequest(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                     std::size_t(data.size()), &context))
            continue;
        if (m_config.m_faults.m_bMute || !d.senderAddress().toIPv4Address())
            continue;
        if (IsOwnAddress(d.destinationAddress(), own)) {
            for (const CSimDevice* device : m_devices)
                if (device->IsUp())
                    Answer(*device, context, d.senderAddress(), quint16(d.senderPort()));
            continue;
        }
        const std::size_t room = std::size_t(kMaxWaitingRequests) * m_devices.size();
        if (m_waiting.size() + m_devices.size() > room)
            continue;
        const int bound =
            listidentity::ResponseDelayBoundMs(listidentity::MaxResponseDelay(context));
        const qint64 now = m_clock.elapsed();
        for (const CSimDevice* device : m_devices)
            if (device->IsUp())
                m_waiting.emplace(
                    now + QRandomGenerator::global()->bounded(bound),
                    Waiting{device, context, d.senderAddress(), quint16(d.senderPort())});
        SendDue();
    }
}

bool CSimDiscoveryResponder::IsOwnAddress(const QHostAddress& destination,
                                          QList<QHostAddress>& own) const {
    // A destination the system did not give is taken for a broadcast: the answer comes
    // late rather than early.
    if (destination.isNull())
        return false;
    if (destination.isLoopback())
        return true;
    if (own.isEmpty())
        own = QNetworkInterface::allAddresses();
    return own.contains(destination);
}

void CSimDiscoveryResponder::Answer(const CSimDevice& device, const listidentity::Context& context,
                                    const QHostAddress& to, quint16 port) {
    const quint16 eipPort = m_config.m_nEipPort ? m_config.m_nEipPort : eip::kTcpPort;
    const auto answer = listidentity::BuildAnswer(device.ListIdentityItem(eipPort), context);
    m_socket.writeDatagram(reinterpret_cast<const char*>(answer.data()), qint64(answer.size()), to,
                           port);
}

// Sends every answer that is due, and sets the timer for the next one.
void CSimDiscoveryResponder::SendDue() {
    const qint64 now = m_clock.elapsed();
    while (!m_waiting.empty() && m_waiting.begin()->first <= now) {
        const Waiting w = m_waiting.begin()->second;
        m_waiting.erase(m_waiting.begin());
        // A device that went down meanwhile has forgotten the request.
        if (w.device->IsUp() && m_socket.state() == QAbstractSocket::BoundState)
            Answer(*w.device, w.context, w.to, w.port);
    }
    if (!m_waiting.empty())
        m_timer.start(int(m_waiting.begin()->first - now));
}
