#include <QCoreApplication>

#include <benchmark/benchmark.h>

// The benchmarks below the windows run with an event loop for their sockets and timers.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
