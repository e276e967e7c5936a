// How long a discovery takes to find every device of a group: twenty simulated devices on
// loopback, served by the same event loop, answering one ListIdentity "broadcast" aimed at
// their address. The figure is the time from the start until the last device is listed;
// the discovery's own collection window (1 s by default) is not waited out.
#include "CSimulator.h"
#include "net/CDeviceDiscovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

void findAll(benchmark::State& state) {
    const int count = int(state.range(0));
    SimConfig config = LoopbackSimDevice(SimProtocols::Eip);
    config.m_nCount = count;
    CSimulator sim(config);
    QString error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    CDeviceDiscovery::Options options;
    options.m_bTargetsGiven = true;
    options.m_targets = {{QStringLiteral("lo"), QHostAddress(QHostAddress::LocalHost),
                          QHostAddress(QHostAddress::LocalHost)}};
    options.m_nEipPort = sim.DiscoveryPort();
    options.m_nDurationMs = 2000;
    options.m_strNeighbourTable.clear();
    for (auto _ : state) {
        CDeviceDiscovery discovery;
        QElapsedTimer clock;
        clock.start();
        discovery.Start(options);
        while (discovery.IsRunning() && int(discovery.Devices().size()) < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (int(discovery.Devices().size()) < count) {
            state.SkipWithError("not every device was found within 2 s");
            return;
        }
    }
    state.counters["devices"] = count;
}

} // namespace

BENCHMARK(findAll)->Arg(20)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond);
