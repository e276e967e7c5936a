/*
 * Serves a device's registers over Modbus TCP without blocking the event loop. A readable socket
 * fills its client's buffer, takeFrames cuts whole requests out of it by their length field, and
 * answer checks each one, acts on the device and replies. One libmodbus context serves every
 * client, so a reply first selects the socket it goes to. Close drops the clients and the context
 * but keeps the port and the register map, so that Listen can open the same port again.
 */
#include "CSimModbusServer.h"

#include "CSimDevice.h"
#include "SimConfig.h"
#include "common/Bytes.h"
#include "wire/ModbusFrames.h"
#include "wire/ModbusRegisterMap.h"

#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMbapSize = modbus::kOffFunction; // transaction, protocol, length, unit
// The PDUs of the requests the device knows, counted from the function code.
constexpr std::size_t kReadPduSize = modbus::kReadRequestSize - modbus::kOffFunction;
constexpr std::size_t kDiagnosticPduSize = modbus::kDiagnosticSize - modbus::kOffFunction;
constexpr std::size_t kWritePduSizeBeforeValues = modbus::kOffWriteValues - modbus::kOffFunction;
constexpr int kRegisterCount =
    CSimModbusServer::kLastRegister - CSimModbusServer::kFirstRegister + 1;

// Index into the register file: 0x1003 is 0 and 0x1046 is 67. A register below the first would
// wrap to a huge index.
std::size_t at(std::uint16_t reg) {
    return std::size_t(reg - CSimModbusServer::kFirstRegister);
}

} // namespace

// The descriptor is closed by closeClient, not by this struct going away. buffer holds bytes not
// yet cut into requests, and frameTimer limits how long a part of a request may wait there.
struct CSimModbusServer::Client {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::uint8_t> buffer;
    QTimer frameTimer;
};

// A failed allocation leaves m_mapping null, which Listen reports.
CSimModbusServer::CSimModbusServer(CSimDevice& device, const SimConfig& config, QObject* parent)
    : QObject(parent), m_device(device), m_config(config), m_address(config.m_listenAddress),
      m_nPort(config.m_nModbusPort) {
    // Writes go to the two switches (holding registers); everything is read from one file of
    // input registers, which is why a write shows up in a read only through the device.
    m_mapping = modbus_mapping_new_start_address(0, 0, 0, 0, modbus::REG_BOOTP_ENABLE, 2,
                                                 kFirstRegister, kRegisterCount);
}

CSimModbusServer::~CSimModbusServer() {
    // The register map outlives Close, since a reopened server uses it again, so it is freed here.
    Close();
    if (m_mapping)
        modbus_mapping_free(m_mapping);
}

void CSimModbusServer::FillRegisterFile(const CSimDevice& device, std::uint16_t* r) {
    // r must have room for kRegisterCount values. Registers not filled below read as 0.
    std::fill(r, r + kRegisterCount, 0);
    const SimIdentity& id = device.Identity();
    // Major in the high byte: revision 1.5 reads as 0x0105.
    r[at(modbus::REG_FIRMWARE_REVISION)] =
        std::uint16_t((id.m_nRevisionMajor << 8) | id.m_nRevisionMinor);
    const QByteArray name = id.m_strName.toLatin1().left(modbus::kAdapterNameBytes);
    r[at(modbus::REG_ADAPTER_NAME)] = std::uint16_t(name.size());
    std::uint8_t bytes[modbus::kAdapterNameBytes] = {};
    ByteWriter(bytes).bytes(reinterpret_cast<const std::uint8_t*>(name.constData()),
                            std::size_t(name.size()));
    // Two characters to a register, the first in the high byte: "AB" reads as 0x4142. A shorter
    // name leaves zeros behind it.
    ByteReader words(bytes);
    for (int i = 0; i < modbus::kAdapterNameBytes / 2; ++i)
        r[at(modbus::REG_ADAPTER_NAME) + 1 + std::size_t(i)] = words.be16();
    // The date lives inside the name block, as on the device: written last, it wins.
    r[at(modbus::REG_RELEASE_DATE)] = id.m_wReleaseMonthDay;
    r[at(modbus::REG_RELEASE_DATE) + 1] = id.m_wReleaseYear;
    r[at(modbus::REG_BOOTP_ENABLE)] = device.BootpEnabled() ? 1 : 0;
    r[at(modbus::REG_ARP_ENABLE)] = device.ArpEnabled() ? 1 : 0;
}

bool CSimModbusServer::Listen(QString* error) {
    if (m_listenFd >= 0)
        return true;
    if (!m_mapping) {
        if (error)
            *error = QStringLiteral("Modbus TCP: cannot allocate the register map");
        return false;
    }
    // A context left from an earlier call is used again; onAcceptable gets here without a Close in
    // between.
    if (!m_ctx) {
        const QByteArray ip = m_address.toString().toLatin1();
        m_ctx = modbus_new_tcp(ip.constData(), m_nPort);
    }
    if (m_ctx)
        m_listenFd = modbus_tcp_listen(m_ctx, 16);
    if (m_listenFd < 0) {
        if (error)
            *error = QStringLiteral("Modbus TCP port %1: %2")
                         .arg(m_nPort)
                         .arg(QString::fromLocal8Bit(modbus_strerror(errno)));
        return false;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        m_nPort == 0) {
        // Keep the port picked for us, so the device comes back on it after a reboot.
        m_nPort = ntohs(local.sin_port);
        // libmodbus takes the port when a context is made, so the context with port 0 is replaced.
        // The listening socket is not part of it and stays open.
        modbus_free(m_ctx);
        const QByteArray ip = m_address.toString().toLatin1();
        m_ctx = modbus_new_tcp(ip.constData(), m_nPort);
    }
    ::fcntl(m_listenFd, F_SETFL, ::fcntl(m_listenFd, F_GETFL) | O_NONBLOCK);
    // A listening socket turns readable when a connection waits. It is non-blocking by now, as
    // that connection can be gone before the accept.
    m_listenNotifier = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
    connect(m_listenNotifier.get(), &QSocketNotifier::activated, this,
            &CSimModbusServer::onAcceptable);
    return true;
}

void CSimModbusServer::Close() {
    while (!m_clients.empty())
        closeClient(m_clients.front().get());
    // The notifier goes before its descriptor, so that it does not watch a closed or reused
    // number.
    m_listenNotifier.reset();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    if (m_ctx) {
        modbus_free(m_ctx);
        m_ctx = nullptr;
    }
}

void CSimModbusServer::onAcceptable() {
    if (!m_ctx)
        return;
    const int fd = modbus_tcp_accept(m_ctx, &m_listenFd);
    if (fd < 0) {
        if (m_listenFd < 0) { // the library gave up the listening socket with the failure
            m_listenNotifier.reset();
            QString ignored;
            Listen(&ignored);
        }
        return;
    }
    // Non-blocking, so that a peer that never reads cannot stall the loop on a send.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto client = std::make_unique<Client>();
    // The vector moves only the owning pointers when it grows, so this address stays good in the
    // lambdas below.
    Client* c = client.get();
    c->fd = fd;
    c->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(c->notifier.get(), &QSocketNotifier::activated, this, [this, c] { onReadable(c); });
    c->frameTimer.setSingleShot(true);
    c->frameTimer.setInterval(m_config.m_nFrameTimeoutMs);
    connect(&c->frameTimer, &QTimer::timeout, this, [this, c] { closeClient(c); });
    m_clients.push_back(std::move(client));
}

void CSimModbusServer::onReadable(Client* client) {
    std::uint8_t chunk[1024];
    for (;;) {
        const ssize_t n = ::recv(client->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            // A mute device still reads, so the peer can send on, but with an empty buffer no
            // request is cut and no frame timer starts.
            if (!m_config.m_faults.m_bMute)
                client->buffer.insert(client->buffer.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        closeClient(client); // the peer closed, or the connection failed
        return;
    }
    takeFrames(client);
}

void CSimModbusServer::takeFrames(Client* client) {
    auto& b = client->buffer;
    while (b.size() >= kMbapSize) {
        ByteReader header(b.data(), b.size());
        const std::uint16_t protocol = header.at(modbus::kOffProtocol).be16();
        const std::uint16_t length = header.at(modbus::kOffLength).be16();
        // The length counts the unit identifier and the PDU: at least a function code, at
        // most the 253 bytes of the largest PDU. Anything else is not Modbus TCP.
        if (protocol != 0 || length < 2 ||
            length > modbus::kMaxFrameSize - modbus::kMbapHeaderSize) {
            closeClient(client);
            return;
        }
        // The length field does not count itself or what stands before it, six bytes in all: a
        // length of 6 makes a frame of 12 bytes.
        const std::size_t frameSize = std::size_t(modbus::kMbapHeaderSize) + length;
        if (b.size() < frameSize)
            break;
        std::vector<std::uint8_t> frame(b.begin(), b.begin() + std::ptrdiff_t(frameSize));
        b.erase(b.begin(), b.begin() + std::ptrdiff_t(frameSize));
        // Each request waits on its own: two that arrive together are both answered after one
        // delay.
        if (m_config.m_faults.m_nDelayMs > 0) {
            QPointer<CSimModbusServer> self(this);
            const int fd = client->fd;
            QTimer::singleShot(m_config.m_faults.m_nDelayMs, this, [self, this, fd, frame] {
                if (!self)
                    return;
                for (const auto& c : m_clients)
                    if (c->fd == fd) // still the same, still open
                        answer(fd, frame);
            });
        } else {
            answer(client->fd, frame);
        }
    }
    // A running timer is not started again, so a peer that sends byte by byte gains no time: it
    // counts from when bytes were first left over.
    if (b.empty())
        client->frameTimer.stop();
    else if (!client->frameTimer.isActive())
        client->frameTimer.start();
}

bool CSimModbusServer::selectSocket(int fd) {
    return m_ctx && modbus_set_socket(m_ctx, fd) == 0;
}

void CSimModbusServer::answer(int fd, const std::vector<std::uint8_t>& request) {
    if (!selectSocket(fd))
        return;
    const std::uint8_t* req = request.data();
    const int reqLength = int(request.size());
    ByteReader in(request.data(), request.size());
    // Counted from the function code on. takeFrames lets no length below 2 through, so there is at
    // least that one byte to read.
    const std::size_t pduSize = request.size() - kMbapSize;
    const std::uint8_t function = in.at(modbus::kOffFunction).u8();
    auto exception = [&](unsigned code) { modbus_reply_exception(m_ctx, req, code); };

    switch (function) {
    case modbus::kFnReadInputRegisters:
        if (pduSize != kReadPduSize) {
            exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            return;
        }
        // Filled afresh for each read, so it shows the device as it is now.
        FillRegisterFile(m_device, m_mapping->tab_input_registers);
        modbus_reply(m_ctx, req, reqLength, m_mapping); // range checks are libmodbus's
        return;
    case modbus::kFnWriteMultipleRegisters: {
        if (pduSize < kWritePduSizeBeforeValues) {
            exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            return;
        }
        const std::uint16_t first = in.at(modbus::kOffFirstRegister).be16();
        const std::uint16_t quantity = in.at(modbus::kOffQuantity).be16();
        const std::uint8_t byteCount = in.at(modbus::kOffWriteByteCount).u8();
        const ByteReader values(in.at(modbus::kOffWriteValues).rest());
        // Count, byte count and real size must agree: 2 registers need a byte count of 4 and four
        // value bytes. This also keeps the reads of the values within the frame.
        if (quantity < 1 || quantity > modbus::kMaxWriteRegisters || byteCount != quantity * 2 ||
            pduSize != kWritePduSizeBeforeValues + byteCount) {
            exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            return;
        }
        // The sum is worked out as int, so 0xFFFF with 2 registers gives 0x10000 and is refused
        // instead of wrapping to a low address.
        if (first < modbus::REG_BOOTP_ENABLE || first + quantity - 1 > modbus::REG_ARP_ENABLE) {
            exception(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
            return;
        }
        // All values are checked before the first is applied, so a refused write changes neither
        // switch. The reader is copied to leave values at its start for the second pass.
        for (ByteReader v = values; !v.atEnd();)
            if (v.be16() > 1) {
                exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
                return;
            }
        // Placed after the checks: a malformed write still gets its own exception, and a good one
        // fails before the device is touched.
        if (m_config.m_faults.m_bWriteException) {
            exception(MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
            return;
        }
        ByteReader v = values;
        for (int i = 0; i < quantity; ++i) {
            const bool on = v.be16() == 1;
            if (first + i == modbus::REG_BOOTP_ENABLE)
                m_device.SetBootpEnabled(on);
            else
                m_device.SetArpEnabled(on);
        }
        modbus_reply(m_ctx, req, reqLength, m_mapping); // the standard echo of address and count
        return;
    }
    case modbus::kFnDiagnostics: {
        if (pduSize != kDiagnosticPduSize) {
            exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            return;
        }
        const std::uint16_t sub = in.at(modbus::kOffSubFunction).be16();
        const std::uint16_t data = in.at(modbus::kOffDiagnosticData).be16();
        if (sub == modbus::kDiagReturnQueryData) {
            // The echo test of general tools: the request comes back unchanged.
            ::send(fd, req, request.size(), MSG_NOSIGNAL);
            return;
        }
        if (sub != modbus::kDiagRestartCommunications) {
            exception(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
            return;
        }
        if (data != 0x0000 && data != 0xFF00) {
            exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            return;
        }
        // The answer to a restart is the request itself; libmodbus has no reply for it, so
        // the frame goes back as it came. Then the device restarts.
        ::send(fd, req, request.size(), MSG_NOSIGNAL);
        // Queued, so the signal goes out after this call has returned. CSimulator leads it to the
        // device's Reboot, and a Close from there must not empty m_clients while a delayed answer
        // is still walking through it.
        QMetaObject::invokeMethod(this, &CSimModbusServer::rebootRequested, Qt::QueuedConnection);
        return;
    }
    default:
        exception(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
        return;
    }
}

void CSimModbusServer::closeClient(Client* client) {
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->get() != client)
            continue;
        std::unique_ptr<Client> owned = std::move(*it);
        m_clients.erase(it);
        // This may run inside the notifier's or the timer's own signal: both are switched off
        // now and destroyed once control is back in the event loop.
        owned->notifier->setEnabled(false);
        owned->frameTimer.stop();
        ::close(owned->fd);
        // The system may give the number to the next connection, so the parked client must not
        // keep it.
        owned->fd = -1;
        m_closing.push_back(std::move(owned));
        QTimer::singleShot(0, this, [this] { m_closing.clear(); });
        return;
    }
}
