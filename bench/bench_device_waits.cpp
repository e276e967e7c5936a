// How long the device clients take to give up, against a simulator on loopback served by the
// same event loop (the waits keep delivering socket events): each figure is one operation,
// and its label the reason the client recorded. The tests check the reasons and the order of
// events; the times are measured here.
#include "CSimulator.h"
#include "net/CEipClient.h"
#include "net/CModbusClient.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const Ipv4Address kDevice(Ipv4Address::Octets{127, 0, 0, 1});

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One EtherNet/IP read per iteration against a fresh simulator with these faults; only the
// read is timed.
void eipRead(benchmark::State& state, const SimFaults& faults, bool listening = true) {
    QString reason;
    for (auto _ : state) {
        SimConfig config = LoopbackSimDevice();
        config.m_faults = faults;
        CSimulator sim(config);
        QString error;
        if (listening && !sim.Start(&error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        CEipClient client(listening ? sim.EipPort() : closedPort());
        QElapsedTimer clock;
        clock.start();
        client.EipBegin();
        benchmark::DoNotOptimize(client.ReadDeviceIdent(kDevice, kDevice));
        client.EipEnd();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        reason = client.LastFailure().Text();
    }
    state.SetLabel(reason.toStdString());
}

// A device busy for its first N requests: the client sends again after each busy answer,
// three sends at most, with the fixed wait after each.
void BM_EipReadBusy(benchmark::State& state) {
    SimFaults faults;
    faults.m_nCipBusyCount = int(state.range(0));
    eipRead(state, faults);
}
BENCHMARK(BM_EipReadBusy)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Connections taken, nothing answered: the read ends at the answer bound.
void BM_EipReadNeverAnswered(benchmark::State& state) {
    SimFaults faults;
    faults.m_bMute = true;
    eipRead(state, faults);
}
BENCHMARK(BM_EipReadNeverAnswered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Nothing listening: the refusal ends the read after the fixed wait.
void BM_EipReadRefused(benchmark::State& state) {
    eipRead(state, SimFaults(), false);
}
BENCHMARK(BM_EipReadRefused)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A Modbus connect to a device that takes the connection and never answers: the connect's
// steps, then the read's wait.
void BM_ModbusConnectNeverAnswered(benchmark::State& state) {
    SimConfig config = LoopbackSimDevice();
    config.m_faults.m_bMute = true;
    CSimulator sim(config);
    QString error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    CModbusClient client(sim.ModbusPort());
    for (auto _ : state)
        benchmark::DoNotOptimize(client.ConnectDevice(kDevice));
    state.SetLabel(client.LastFailure().Text().toStdString());
}
BENCHMARK(BM_ModbusConnectNeverAnswered)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
