// From "Device Information" to the device's window being shown, against a simulator on
// loopback in the same process (its sockets are served by the same event loop, as the
// waits keep delivering socket events), and the EtherNet/IP probe on its own.
#include "BenchSupport.h"
#include "CSimulator.h"
#include "ui/CQtMessageSink.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

const Ipv4Address kLoopback(Ipv4Address::Octets{127, 0, 0, 1});

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs Device Information on one bound row against a simulator and reports, per iteration,
// the time until the device's window is shown.
void deviceInformationToWindow(benchmark::State& state, SimProtocols protocols) {
    CSimulator sim(LoopbackSimDevice(protocols));
    QString error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    NoAdapters host;
    CTarnwickModel model(&host);
    CStderrMessageSink messages;
    CTarnwickDlg window(model, messages, UdpEndpoints::Loopback());
    DevicePorts ports;
    ports.m_nModbus = sim.ModbusPort() ? sim.ModbusPort() : closedPort();
    ports.m_nEip = sim.EipPort() ? sim.EipPort() : closedPort();
    window.SetDevicePorts(ports);
    window.OnInitDialog();
    model.setupList().AppendSetupRow({MacAddress({0x02, 0x54, 0x57, 0x00, 0x00, 0x01}),
                                      Ipv4Address({127, 0, 0, 1}), Ipv4Address({255, 0, 0, 0}),
                                      TableAddress()},
                                     1);
    model.setupList().SelectRow(0);

    for (auto _ : state) {
        QElapsedTimer clock;
        double shownAfter = -1;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QWidget* shown = QApplication::activeModalWidget();
            if (!shown || !shown->isVisible())
                return;
            shownAfter = double(clock.nsecsElapsed()) / 1e9;
            watcher.stop();
            shown->close();
        });
        watcher.start(1);
        clock.start();
        window.OnDeviceInformation();
        state.SetIterationTime(shownAfter);
    }
}

void BM_DeviceInformationToEipWindow(benchmark::State& state) {
    deviceInformationToWindow(state, SimProtocols::Both);
}
BENCHMARK(BM_DeviceInformationToEipWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A Modbus-only device: the EtherNet/IP probe is refused first.
void BM_DeviceInformationToModbusWindow(benchmark::State& state) {
    deviceInformationToWindow(state, SimProtocols::Modbus);
}
BENCHMARK(BM_DeviceInformationToModbusWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The EtherNet/IP probe alone: nothing listens on the port, or a device accepts and never
// answers.
void eipProbe(benchmark::State& state, bool mute) {
    SimConfig config = LoopbackSimDevice(SimProtocols::Eip);
    config.m_faults.m_bMute = mute;
    CSimulator sim(config);
    QString error;
    if (mute && !sim.Start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    DevicePorts ports;
    ports.m_nEip = mute ? sim.EipPort() : closedPort();
    ports.m_nModbus = closedPort();
    CDeviceProbe probe(ports);
    for (auto _ : state)
        benchmark::DoNotOptimize(probe.ProbeEipDevice(kLoopback, kLoopback));
}
void BM_EipProbeNothingListening(benchmark::State& state) {
    eipProbe(state, false);
}
void BM_EipProbeNeverAnswers(benchmark::State& state) {
    eipProbe(state, true);
}
BENCHMARK(BM_EipProbeNothingListening)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EipProbeNeverAnswers)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
