// From "Device Information" to the device's window being shown, against a simulator on
// loopback in the same process (its sockets are served by the same event loop, as the
// waits keep delivering socket events).
#include "CSimulator.h"
#include "ui/CQtMessageSink.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

class NoAdapters : public CHostNetworkSource {
public:
    std::vector<AdapterInfo> Adapters() override { return {}; }
    std::optional<NetworkParamsInfo> NetworkParams() override { return std::nullopt; }
};

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void BM_DeviceInformationToModbusWindow(benchmark::State& state) {
    SimConfig config;
    config.m_mac = DefaultSimMac();
    config.m_protocols = SimProtocols::Modbus;
    config.m_listenAddress = QHostAddress(QHostAddress::LocalHost);
    config.m_nEipPort = 0;
    config.m_nModbusPort = 0;
    config.m_bBootpClient = false;
    CSimulator sim(config);
    QString error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    NoAdapters host;
    CTarnwickModel model(&host);
    CStderrMessageSink messages;
    UdpEndpoints endpoints;
    endpoints.localAddress = QHostAddress(QHostAddress::LocalHost);
    endpoints.localPort = 0;
    endpoints.destination = QHostAddress(QHostAddress::LocalHost);
    CTarnwickDlg window(model, messages, endpoints);
    DevicePorts ports;
    ports.m_nModbus = sim.ModbusPort();
    ports.m_nEip = closedPort();
    window.SetDevicePorts(ports);
    window.OnInitDialog();
    model.setupList().AppendSetupRow({"02-54-57-00-00-01", "127.0.0.1", "255.0.0.0", ""}, "1");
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
        watcher.start(0);
        clock.start();
        window.OnDeviceInformation();
        state.SetIterationTime(shownAfter);
    }
}
BENCHMARK(BM_DeviceInformationToModbusWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
