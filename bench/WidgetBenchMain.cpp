#include "BenchSupport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// The window benchmarks run with a QApplication on the offscreen platform.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Newest first, as statics would go, but while the application object is still there.
    for (auto it = BenchTeardowns().rbegin(); it != BenchTeardowns().rend(); ++it)
        (*it)();
    BenchTeardowns().clear();
    return 0;
}
