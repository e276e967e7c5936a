// tarnwick-sim: one or more virtual I/O adapters on this host, until interrupted.
#include "CSimulator.h"
#include "SimCommandLine.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-sim"));
    SimConfig config;
    QString text;
    switch (ParseSimCommandLine(QCoreApplication::arguments(), config, &text)) {
    case SimCommandLineResult::Help:
        std::fputs(qPrintable(text), stdout);
        return 0;
    case SimCommandLineResult::Error:
        std::fprintf(stderr, "tarnwick-sim: %s\n(see tarnwick-sim --help)\n", qPrintable(text));
        return 2;
    case SimCommandLineResult::Run:
        break;
    }
    CSimulator simulator(config);
    QObject::connect(&simulator, &CSimulator::message, [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    QString error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "tarnwick-sim: %s\n", qPrintable(error));
        return 1;
    }
    // Ctrl+C and SIGTERM end the event loop, so that the simulator shuts down in order and
    // takes an address it put on an interface away again. The handler only writes a byte.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    const int result = app.exec();
    simulator.Stop();
    return result;
}
