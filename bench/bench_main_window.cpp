// The request history with the main window's view attached (offscreen): the cost of one
// recorded request at several fill levels up to the 65,536-row limit, and the program's
// resident memory with a full history.
#include "BenchSupport.h"
#include "core/CTarnwickModel.h"
#include "ui/CQtMessageSink.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <vector>

namespace {

double residentMegabytes() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1 << 20) : 0;
}

struct Window {
    Window() {
        window = std::make_unique<CTarnwickDlg>(model, messages, UdpEndpoints::Loopback());
        window->OnInitDialog();
        window->OnStartBootp();
        window->show();
        QApplication::processEvents();
        request.assign(300, 0);
        request[0] = 1;
        request[1] = 1;
    }
    // One request from a new MAC, then the event loop's turn every 64 requests, as the
    // socket notices give it in a storm.
    void hear(int i) {
        request[33] = std::uint8_t(i);
        request[32] = std::uint8_t(i >> 8);
        model.TakeInDatagram(request.data(), request.size(), 0);
        if ((i & 63) == 63)
            QApplication::processEvents();
    }
    NoAdapters host;
    CTarnwickModel model{&host};
    CStderrMessageSink messages;
    std::unique_ptr<CTarnwickDlg> window;
    std::vector<std::uint8_t> request;
};

Window& shared() {
    static Window* w = nullptr;
    if (!w) {
        w = new Window;
        BenchTeardowns().push_back([] {
            delete w;
            w = nullptr;
        });
    }
    return *w;
}

// Appends 1,024 requests starting at the given fill level; time is per request.
void BM_RecordedRequestWithView(benchmark::State& state) {
    Window& w = shared();
    const int start = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        w.model.requestHistory().ClearRequestRows();
        for (int i = 0; i < start; ++i)
            w.hear(i);
        w.model.requestHistory().AnnounceRows();
        QApplication::processEvents();
        state.ResumeTiming();
        for (int i = start; i < start + 1024; ++i)
            w.hear(i);
        // The list learns of rows once per frame: the frame's insertion is timed with them.
        w.model.requestHistory().AnnounceRows();
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.counters["rows_at_end"] = w.model.requestHistory().count();
}
BENCHMARK(BM_RecordedRequestWithView)
    ->Arg(0)
    ->Arg(16384)
    ->Arg(32768)
    ->Arg(64512)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5);

void BM_ResidentMemoryAtFullHistory(benchmark::State& state) {
    Window& w = shared();
    for (auto _ : state) {
        w.model.requestHistory().ClearRequestRows();
        for (int i = 0; i < CRequestHistoryModel::kMaxRows; ++i)
            w.hear(i);
        w.model.requestHistory().AnnounceRows();
        QApplication::processEvents();
    }
    state.counters["rows"] = w.model.requestHistory().count();
    state.counters["rss_MB"] = residentMegabytes();
}
BENCHMARK(BM_ResidentMemoryAtFullHistory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
