// What the largest bindings file the import takes costs: 16 MB of two-byte lines that are
// all refused, and 16 MB of bindings that are all added. Each file is written once to a
// temporary folder and read through the import's file path: by the import alone, and by the
// main window's Import... with its view, and with the table kept in a file as the program
// keeps it (the write after the import is counted).
//
// A timer ticks every millisecond meanwhile; the largest gap between its ticks is how long
// the event loop (and with it the BOOTP server) stood still: the longest turn. Through the
// window, a bound device also asks for its address every 10 ms over loopback (from a thread
// of its own), and the largest gap between its replies while the import runs shows whether
// BOOTP kept being answered. Peak memory is the process's
// (ru_maxrss), so run one benchmark per process (--benchmark_filter) to read it for that case
// alone, or use /usr/bin/time -v.
#include "AskingBootpDevice.h"
#include "BenchSupport.h"
#include "core/CBindingsImport.h"
#include "core/CBindingsStore.h"
#include "core/CTarnwickModel.h"
#include "ui/CFileChooser.h"
#include "ui/CMessageSink.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

QString writeFile(const QTemporaryDir& dir, const QByteArray& content) {
    const QString path = dir.filePath(QStringLiteral("plan.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

// The header, then lines from line(i) until the file is as large as the import takes.
QByteArray fullFile(const std::function<QByteArray(int)>& line) {
    QByteArray content = "mac,ip,mask,gateway\n";
    for (int i = 0;; ++i) {
        const QByteArray next = line(i);
        if (content.size() + next.size() > CBindingsImport::kMaxFileBytes)
            return content;
        content += next;
    }
}

QByteArray refusedLine(int) {
    return "x\n";
}

QByteArray bindingLine(int i) {
    const int a = (i >> 16) & 0xFF, b = (i >> 8) & 0xFF, c = i & 0xFF;
    return QStringLiteral("02-54-57-%1-%2-%3,10.%4.%5.%6,255.0.0.0,10.0.0.1\n")
        .arg(a, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .arg(c, 2, 16, QLatin1Char('0'))
        .arg(a)
        .arg(b)
        .arg(c)
        .toLatin1();
}

double peakRssMb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The largest gap between the ticks of a 1 ms timer while run() runs, in milliseconds. run()
// is called from a running event loop, as Import... is called from the window's.
double largestLoopStallMs(const std::function<void()>& run) {
    QElapsedTimer clock;
    qint64 lastTickNs = 0;
    qint64 largestNs = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        largestNs = std::max(largestNs, clock.nsecsElapsed() - lastTickNs);
        lastTickNs = clock.nsecsElapsed();
    });
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        ticks.start(1);
        clock.start();
        run();
        largestNs = std::max(largestNs, clock.nsecsElapsed() - lastTickNs);
        loop.quit();
    });
    loop.exec();
    return double(largestNs) / 1e6;
}

void importFullFile(benchmark::State& state, QByteArray (*line)(int)) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, fullFile(line));
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the bindings file");
        return;
    }
    CBindingsImport::Outcome outcome;
    double stallMs = 0;
    // One import per run: the table lives on past the timing, so freeing it is not counted.
    CSetupListModel list;
    for (auto _ : state)
        stallMs = largestLoopStallMs([&] { outcome = CBindingsImport(list).ImportFile(path); });
    state.counters["added"] = outcome.m_nAdded;
    state.counters["refused_kept"] = double(outcome.m_refused.size());
    state.counters["loop_stall_ms"] = stallMs;
    state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_ImportRefusedLines(benchmark::State& state) {
    importFullFile(state, refusedLine);
}
BENCHMARK(BM_ImportRefusedLines)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportValidRows(benchmark::State& state) {
    importFullFile(state, bindingLine);
}
BENCHMARK(BM_ImportValidRows)->Unit(benchmark::kMillisecond)->Iterations(1);

using namespace benchloopback;

struct PreparedChooser : CFileChooser {
    QString OpenFileName(QWidget*, const QString&) override { return path; }
    QString SaveFileName(QWidget*, const QString&) override { return {}; }
    QString path;
};

// Keeps only how large the report was: the window's report is the operator's to read.
struct ReportSize : CMessageSink {
    void Warning(QWidget*, const QString&, const QString& text) override { chars += text.size(); }
    bool Question(QWidget*, const QString&, const QString&) override { return false; }
    void Report(QWidget*, const QString&, const QString& text, const QString& details,
                bool) override {
        chars += text.size() + details.size();
    }
    qsizetype chars = 0;
};

// Import... in the main window with its view, and the table kept in a file as the program
// keeps it; the time runs until the table has been written.
void windowImport(benchmark::State& state, QByteArray (*line)(int)) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, fullFile(line));
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the bindings file");
        return;
    }
    NoAdapters host;
    CTarnwickModel model{&host};
    ReportSize messages;
    PreparedChooser chooser;
    chooser.path = path;
    AskingBootpDevice device;
    CTarnwickDlg window(model, messages, UdpEndpoints::Loopback(device.port()));
    window.OnInitDialog();
    window.OnStartBootp();
    window.SetFileChooser(&chooser);
    window.show();
    model.hostParams().m_strHostIp = "127.0.0.1";
    model.hostParams().m_strHostMask = "255.0.0.0";
    // Bound at an address no row of the file holds.
    model.setupList().AppendSetupRow({MacAddress({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}),
                                      Ipv4Address({192, 168, 250, 5}),
                                      Ipv4Address({255, 255, 255, 0}), TableAddress()},
                                     1);
    if (!model.serverSocket()) {
        state.SkipWithError("no loopback server socket");
        return;
    }
    device.Start(model.serverSocket()->LocalPort());
    CBindingsStore store(model.setupList(), dir.filePath(QStringLiteral("bindings.csv")));
    int saves = 0;
    QObject::connect(&store, &CBindingsStore::saved, [&] { ++saves; });
    // The device's first replies come before the import starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    saves = 0;

    double stallMs = 0;
    std::pair<double, int> replies;
    for (auto _ : state) {
        const Clock::time_point from = Clock::now();
        stallMs = largestLoopStallMs([&] {
            window.OnImportSetupList();
            while (saves == 0 && model.setupList().count() > 1)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        replies = device.Replies(from, Clock::now());
    }
    device.Stop();
    state.counters["added"] = model.setupList().count() - 1;
    state.counters["report_chars"] = double(messages.chars);
    state.counters["loop_stall_ms"] = stallMs;
    state.counters["bootp_gap_ms"] = replies.first;
    state.counters["bootp_replies"] = replies.second;
    state.counters["saves"] = saves;
    state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_WindowImportRefusedLines(benchmark::State& state) {
    windowImport(state, refusedLine);
}
BENCHMARK(BM_WindowImportRefusedLines)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WindowImportValidRows(benchmark::State& state) {
    windowImport(state, bindingLine);
}
BENCHMARK(BM_WindowImportValidRows)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
