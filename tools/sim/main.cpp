// tarnwick-sim: one or more virtual I/O adapters on this host, until interrupted.
#include "CSimulator.h"
#include "SimCommandLine.h"

#include <QCoreApplication>

#include <cstdio>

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
    return app.exec();
}
