/*
 * Probes many addresses at once through a chain of socket events: connecting sends a request for
 * the name, its answer sends one for the revision, and that answer ends the probe. An error, a
 * disconnect, the deadline or too many bytes ends it early. Whatever the cause, End marks the
 * probe finished and leaves its removal to a later turn of the event loop, which then fills the
 * free place from the range.
 */
#include "CModbusRangeProbe.h"

#include "common/Bytes.h"
#include "wire/CModbusAnswerAssembler.h"
#include "wire/ModbusFrames.h"
#include "wire/ModbusRegisterMap.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// A Modbus TCP device returns the transaction number of the request, so these two tell the answers
// on a connection apart.
constexpr std::uint16_t kNameTransaction = 1;
constexpr std::uint16_t kRevisionTransaction = 2;

} // namespace

// The signal handlers hold raw pointers to a probe. These stay good while m_probes grows, because
// the vector moves only the unique_ptrs and not the probes.
struct CModbusRangeProbe::Probe {
    Ipv4Address ip;
    std::unique_ptr<QTcpSocket> socket;
    QTimer deadline;
    CModbusAnswerAssembler answers;
    std::size_t taken = 0;
    DeviceIdentity identity;
    bool named = false; // the name's answer came
    bool done = false;
};

CModbusRangeProbe::CModbusRangeProbe(QObject* parent) : QObject(parent) {}

CModbusRangeProbe::~CModbusRangeProbe() {
    Stop();
}

void CModbusRangeProbe::Start(const std::vector<Ipv4Address>& range, quint16 port, int boundMs) {
    Stop();
    m_range = range;
    m_nPort = port;
    m_nBoundMs = boundMs;
    m_nNext = 0;
    m_bRunning = true;
    StartNext();
}

void CModbusRangeProbe::Stop() {
    for (auto& p : m_probes) {
        // Disconnected first, because abort() can emit disconnected at once and would lead into
        // End for a probe about to be destroyed.
        p->socket->disconnect(this);
        p->socket->abort();
    }
    m_probes.clear();
    m_bRunning = false;
    ++m_nRun;
}

// With 100 addresses the first call starts 64 and leaves m_nNext at 64; after that each finished
// probe makes room for one more.
void CModbusRangeProbe::StartNext() {
    while (m_bRunning && m_nNext < m_range.size() &&
           std::count_if(m_probes.begin(), m_probes.end(), [](const auto& p) { return !p->done; }) <
               kConcurrency) {
        auto probe = std::make_unique<Probe>();
        probe->ip = m_range[m_nNext++];
        probe->socket = std::make_unique<QTcpSocket>();
        Probe* p = probe.get();
        connect(p->socket.get(), &QTcpSocket::connected, this, [this, p] { OnConnected(p); });
        connect(p->socket.get(), &QTcpSocket::readyRead, this, [this, p] { OnBytes(p); });
        connect(p->socket.get(), &QTcpSocket::errorOccurred, this, [this, p] { End(p); });
        connect(p->socket.get(), &QTcpSocket::disconnected, this, [this, p] { End(p); });
        // Connect and both answers within the bound, or the address gives its place up.
        p->deadline.setSingleShot(true);
        connect(&p->deadline, &QTimer::timeout, this, [this, p] { End(p); });
        p->deadline.start(m_nBoundMs);
        m_probes.push_back(std::move(probe));
        p->socket->connectToHost(QHostAddress(p->ip.value()), m_nPort);
    }
}

void CModbusRangeProbe::OnConnected(Probe* probe) {
    // Whatever it says next, something takes Modbus TCP connections at this address.
    emit found(probe->ip, DeviceIdentity());
    std::uint8_t frame[modbus::kReadRequestSize];
    const int n = modbus::BuildReadInputRegisters(frame, kNameTransaction, modbus::REG_ADAPTER_NAME,
                                                  modbus::kAdapterNameRegisters);
    probe->socket->write(reinterpret_cast<const char*>(frame), n);
}

void CModbusRangeProbe::OnBytes(Probe* probe) {
    char buffer[512];
    while (!probe->done) {
        const qint64 got = probe->socket->read(buffer, sizeof buffer);
        if (got <= 0)
            return;
        probe->taken += std::size_t(got);
        std::size_t at = 0;
        // One read may bring part of an answer or several, so Take is called again from where it
        // stopped.
        while (at < std::size_t(got) && !probe->done) {
            bool completed = false;
            at += probe->answers.Take(reinterpret_cast<const std::uint8_t*>(buffer) + at,
                                      std::size_t(got) - at, completed);
            if (!completed)
                continue;
            const std::uint8_t* a = probe->answers.answer();
            const int size = probe->answers.answerSize();
            ByteReader in(a, std::size_t(std::max(size, 0)));
            const std::uint16_t transaction = in.at(modbus::kOffTransaction).be16();
            const std::uint8_t function = in.at(modbus::kOffFunction).u8();
            // A Modbus exception carries the function code with its top bit set, so it is passed
            // over here and the probe goes on waiting.
            if (!in.ok() || function != modbus::kFnReadInputRegisters)
                continue;
            if (transaction == kNameTransaction && !probe->named) {
                probe->named = true;
                probe->identity.productName = modbus::AdapterNameFromAnswer(a, size);
                std::uint8_t frame[modbus::kReadRequestSize];
                const int n = modbus::BuildReadInputRegisters(frame, kRevisionTransaction,
                                                              modbus::REG_FIRMWARE_REVISION, 1);
                probe->socket->write(reinterpret_cast<const char*>(frame), n);
            } else if (transaction == kRevisionTransaction) {
                probe->identity.revision = modbus::RevisionOf(modbus::AnswerRegister(a, size, 0));
                emit found(probe->ip, probe->identity);
                End(probe);
                return;
            }
        }
        // Checked after the chunk is parsed, so a revision answer completed within it still
        // counts.
        if (probe->taken > kByteLimit) {
            End(probe);
            return;
        }
    }
}

void CModbusRangeProbe::End(Probe* probe) {
    // One failure can emit both errorOccurred and disconnected; only the first arrival queues a
    // removal.
    if (probe->done)
        return;
    probe->done = true;
    probe->deadline.stop();
    // Closed from the event loop, never inside the socket's own signal.
    QTimer::singleShot(0, this, [this, probe, run = m_nRun] {
        // Stop has destroyed the probes of earlier runs, so the numbers are compared before the
        // pointer is used: queued in run 3, this finds 4 and returns.
        if (run != m_nRun)
            return;
        for (auto it = m_probes.begin(); it != m_probes.end(); ++it)
            if (it->get() == probe) {
                probe->socket->disconnect(this);
                probe->socket->abort();
                m_probes.erase(it);
                break;
            }
        StartNext();
    });
}
