#include "CSimDiscoveryResponder.h"

#include "CSimDevice.h"
#include "SimConfig.h"
#include "wire/ListIdentity.h"

#include <QNetworkDatagram>

namespace {

// Enough for any request a scanner sends; a longer datagram is cut and then not a request.
constexpr qint64 kLargestRequest = 600;

} // namespace

CSimDiscoveryResponder::CSimDiscoveryResponder(std::vector<CSimDevice*> devices,
                                               const SimConfig& config, QObject* parent)
    : QObject(parent), m_devices(std::move(devices)), m_config(config),
      m_nPort(config.m_nDiscoveryPort) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &CSimDiscoveryResponder::onReadyRead);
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
    m_socket.close();
}

void CSimDiscoveryResponder::onReadyRead() {
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket.receiveDatagram(kLargestRequest);
        const QByteArray data = d.data();
        listidentity::Context context{};
        if (!listidentity::IsRequest(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                     std::size_t(data.size()), &context))
            continue;
        if (m_config.m_faults.m_bMute || !d.senderAddress().toIPv4Address())
            continue;
        const quint16 eipPort = m_config.m_nEipPort ? m_config.m_nEipPort : eip::kTcpPort;
        for (const CSimDevice* device : m_devices) {
            if (!device->IsUp())
                continue;
            const auto answer =
                listidentity::BuildAnswer(device->ListIdentityItem(eipPort), context);
            m_socket.writeDatagram(reinterpret_cast<const char*>(answer.data()),
                                   qint64(answer.size()), d.senderAddress(), d.senderPort());
        }
    }
}
