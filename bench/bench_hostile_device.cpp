// A device that registers a session and then floods 131,072 NOP messages where its answer
// should be: how long the read takes to fail, how long "Device Information"'s probe takes,
// and the largest gap between BOOTP replies to a bound device that asks every 10 ms over
// loopback while either runs. The device and the asking device are threads of their own;
// the program's side (the clients and the model's intake) shares this thread's event loop,
// as it does in the program.
#include "AskingBootpDevice.h"
#include "core/CDeviceProbe.h"
#include "core/CTarnwickModel.h"
#include "net/CEipClient.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace benchloopback;
using Bytes = std::vector<std::uint8_t>;
constexpr int kFloodMessages = 131072;
const Ipv4Address kLoopback(Ipv4Address::Octets{127, 0, 0, 1});

bool readExactly(int fd, std::uint8_t* out, std::size_t n, const std::atomic<bool>& stop) {
    std::size_t got = 0;
    while (got < n && !stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0)
            return false;
        got += std::size_t(r);
    }
    return got == n;
}

// Registers sessions; answers each SendRRData with the flood, then nothing.
class FloodingEipDevice {
public:
    FloodingEipDevice() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(0);
        ::bind(m_listen, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        m_port = localPort(m_listen);
        m_thread = std::thread([this] { Run(); });
    }
    ~FloodingEipDevice() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }

private:
    void Run() {
        std::vector<std::thread> served;
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                served.emplace_back([this, fd] {
                    Serve(fd);
                    ::close(fd);
                });
        }
        for (std::thread& t : served)
            t.join();
    }
    void Serve(int fd) {
        for (;;) {
            Bytes message(24);
            if (!readExactly(fd, message.data(), 24, m_stop))
                return;
            message.resize(24 + std::size_t(message[2] | (message[3] << 8)));
            if (!readExactly(fd, message.data() + 24, message.size() - 24, m_stop))
                return;
            const unsigned command = unsigned(message[0] | (message[1] << 8));
            if (command == 0x65) {
                message[4] = 4; // session 4
                ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
            } else if (command == 0x6F) {
                const Bytes burst(1024 * 24, 0); // NOP: command 0, no data
                for (int sent = 0; sent < kFloodMessages && !m_stop; sent += 1024)
                    if (::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) < 0)
                        return;
            }
        }
    }
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The model with its server socket on loopback, replying to the asking device, which is
// bound in its setup list.
struct BootpSide {
    CTarnwickModel model;
    AskingBootpDevice device;
    bool ok = false;

    BootpSide() {
        model.hostParams().m_strHostIp = "127.0.0.1";
        model.hostParams().m_strHostMask = "255.0.0.0";
        ok = model.OpenServerSocket(UdpEndpoints::Loopback(device.port()));
        model.SetRunning(true);
        model.setupList().AppendSetupRow({MacAddress({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}),
                                          Ipv4Address({10, 0, 0, 5}), Ipv4Address({255, 0, 0, 0}),
                                          TableAddress()},
                                         1);
        if (ok)
            device.Start(model.serverSocket()->LocalPort());
    }
};

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs one operation per iteration against a fresh flooding device while the bound device
// asks; the operation's time is the iteration's, the largest BOOTP gap a counter.
template <typename Operation> void whileFlooded(benchmark::State& state, Operation operation) {
    BootpSide bootp;
    if (!bootp.ok) {
        state.SkipWithError("no loopback server socket");
        return;
    }
    double worstGap = 0;
    QString reason;
    for (auto _ : state) {
        FloodingEipDevice device;
        const Clock::time_point from = Clock::now();
        QElapsedTimer clock;
        clock.start();
        reason = operation(device.port());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worstGap = std::max(worstGap, bootp.device.LargestGapMs(from, Clock::now()));
    }
    bootp.device.Stop();
    state.counters["bootp_gap_ms"] = worstGap;
    state.counters["replies"] = double(bootp.model.requestHistory().count());
    state.SetLabel(reason.toStdString());
}

// One read (Identity's vendor) from the flooding device, until it fails.
void BM_EipReadFlooded(benchmark::State& state) {
    whileFlooded(state, [](quint16 port) {
        CEipClient client(port);
        client.EipBegin();
        benchmark::DoNotOptimize(client.ReadDeviceIdent(kLoopback, kLoopback));
        client.EipEnd();
        return client.LastFailure().Text();
    });
}
BENCHMARK(BM_EipReadFlooded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// "Device Information"'s probe of the flooding device: the EtherNet/IP read, then the Modbus
// probe (nothing listens there).
void BM_DeviceInformationFlooded(benchmark::State& state) {
    const quint16 modbus = closedPort();
    whileFlooded(state, [modbus](quint16 port) {
        DevicePorts ports;
        ports.m_nEip = port;
        ports.m_nModbus = modbus;
        CDeviceProbe probe(ports);
        const bool unreachable =
            probe.Probe(kLoopback, kLoopback) == CDeviceProbe::Kind::Unreachable;
        return QString(unreachable ? "unreachable" : "found");
    });
}
BENCHMARK(BM_DeviceInformationFlooded)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
