/*
 * Plays the BOOTP client for several simulated devices over one shared UDP socket. Open binds the
 * socket and starts the timer; each tick, or a direct AskNow, sends a request for a device that
 * wants an address. Replies are matched to devices by hardware address and bring either a reset or
 * an address with mask and router. The devices are used through plain pointers on every tick and
 * reply, so they must outlive this object's activity.
 */
#include "CSimBootpClient.h"

#include "CSimDevice.h"
#include "SimConfig.h"
#include "common/Bytes.h"
#include "wire/BootpMessage.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Gives an empty text both when the option is absent and when it is shorter than four bytes. A
// router option listing two addresses, eight bytes, yields the first.
QString optionAddress(const BootpMessage& m, std::uint8_t code) {
    const auto value = VendorOption(m, code);
    if (!value)
        return QString();
    // The address is the option's first four bytes.
    ByteReader in(*value);
    Ipv4Address::Octets octets{};
    in.copyTo(octets);
    return in.ok() ? Ipv4Address(octets).toText() : QString();
}

} // namespace

CSimBootpClient::CSimBootpClient(std::vector<CSimDevice*> devices, const SimConfig& config,
                                 QObject* parent)
    : QObject(parent), m_devices(std::move(devices)), m_config(config) {
    m_timer.setInterval(config.m_nBootpIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CSimBootpClient::onTick);
    connect(&m_socket, &QUdpSocket::readyRead, this, &CSimBootpClient::onReadyRead);
}

bool CSimBootpClient::Open(QString* error) {
    // A plain socket first: binding to an interface is an option Qt does not offer, and an
    // adapter without an address can only broadcast through an interface named to the kernel.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The message is put together before close, which could change errno. Until m_socket has taken
    // fd over, closing it falls to this function.
    auto fail = [&](const QString& what) {
        if (error)
            *error = QStringLiteral("BOOTP client port %1: %2: %3")
                         .arg(m_config.m_nBootpClientPort)
                         .arg(what, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    };
    if (fd < 0)
        return fail(QStringLiteral("socket"));
    // Address reuse has to be set before bind to have an effect on it, and without SO_BROADCAST
    // the kernel refuses to send to a broadcast address.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!m_config.m_strInterface.isEmpty()) {
        const QByteArray name = m_config.m_strInterface.toLatin1();
        if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name.constData(),
                         socklen_t(name.size())) != 0)
            return fail(QStringLiteral("interface %1").arg(m_config.m_strInterface));
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_config.m_nBootpClientPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return fail(QStringLiteral("bind"));
    // BoundState has to be named, since Qt assumes a connected socket otherwise and AskNow sends
    // only in this state. On success m_socket owns fd and closes it.
    if (!m_socket.setSocketDescriptor(fd, QAbstractSocket::BoundState))
        return fail(QStringLiteral("socket setup"));
    m_timer.start();
    // The first requests leave from the event loop, after the caller has said it is up.
    QTimer::singleShot(0, this, &CSimBootpClient::onTick);
    return true;
}

void CSimBootpClient::Close() {
    // The first tick queued by Open can still arrive after this. It does no harm, because AskNow
    // then finds the socket no longer bound.
    m_timer.stop();
    m_socket.close();
}

void CSimBootpClient::AskNow(CSimDevice* device) {
    if (m_socket.state() == QAbstractSocket::BoundState && device->WantsAddress())
        sendRequest(device);
}

void CSimBootpClient::onTick() {
    for (CSimDevice* d : m_devices)
        AskNow(d);
}

void CSimBootpClient::sendRequest(CSimDevice* device) {
    BootpMessage request;
    const std::uint32_t xid = QRandomGenerator::global()->generate();
    BuildBootRequest(request, MacAddress(device->Mac()), xid);
    const qint64 sent = m_socket.writeDatagram(request.data(), bootp::kMessageSize,
                                               m_config.m_bootpServer, m_config.m_nBootpServerPort);
    // One flag serves all devices: when three requests in a row fail, only the first is reported.
    // The next request that goes out clears it, so a later failure is told again. A device that
    // could not send is tried again at the next tick if it still wants an address.
    if (sent != bootp::kMessageSize) {
        if (!m_bSendErrorShown)
            emit message(QStringLiteral("%1 cannot send BOOTP request: %2%3")
                             .arg(device->MacTextOf(), m_socket.errorString(),
                                  m_config.m_strInterface.isEmpty()
                                      ? QStringLiteral(" (an interface without an address "
                                                       "needs --interface or --apply)")
                                      : QString()));
        m_bSendErrorShown = true;
        return;
    }
    m_bSendErrorShown = false;
    if (m_config.m_bVerbose)
        emit message(QStringLiteral("%1 BOOTREQUEST xid %2").arg(device->MacTextOf()).arg(xid));
}

void CSimBootpClient::onReadyRead() {
    // Reads until nothing is pending, because Qt does not signal readyRead again while an earlier
    // datagram is left waiting. Anything beyond 1500 bytes is cut off.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram(1500);
        const QByteArray data = datagram.data();
        const BootpMessage m =
            BootpMessage::FromDatagram(data.constData(), std::size_t(data.size()));
        if (data.isEmpty() || m.op() != bootp::kOpReply)
            continue;
        // The search does not stop at the first match, so devices sharing a hardware address all
        // act on the reply. A device that is not up ignores it.
        for (CSimDevice* d : m_devices) {
            if (ClientMac(m) != MacAddress(d->Mac()) || !d->IsUp())
                continue;
            // Tested before WantsAddress, so that a reset also reaches a device that already has
            // its address and is no longer asking.
            if (IsResetDatagram(m)) {
                d->ResetToNetworkDefaults();
                emit message(QStringLiteral("%1 reset to network defaults: no address, BOOTP on")
                                 .arg(d->MacTextOf()));
            } else if (d->WantsAddress()) {
                const QString ip = YourAddress(m).toText();
                // A reply that assigns no address is passed over, and the device goes on asking.
                if (ip == u"0.0.0.0")
                    continue;
                const QString mask = optionAddress(m, 1);
                const QString router = optionAddress(m, 3);
                d->TakeAddress(ip, mask, router);
                emit message(QStringLiteral("%1 got address %2 mask %3 router %4")
                                 .arg(d->MacTextOf(), ip,
                                      mask.isEmpty() ? QStringLiteral("-") : mask,
                                      router.isEmpty() ? QStringLiteral("-") : router));
            }
        }
    }
}
