// The main window (offscreen) serving a bindings file on the real BOOTP port, for the
// end-to-end load benchmark (bench/load-netns.sh). With --stop-after S it clicks "Stop
// Bootp" S seconds after start, while the load generator's storm runs, and prints how long
// the click took to take effect: from the moment the click was queued until the server
// stopped answering.
#include "app/CTerminationSignals.h"
#include "core/CBindingsImport.h"
#include "core/CTarnwickModel.h"
#include "ui/CQtMessageSink.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* bindings = nullptr;
    double stopAfter = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--bindings") == 0)
            bindings = argv[i + 1];
        else if (std::strcmp(argv[i], "--stop-after") == 0)
            stopAfter = std::atof(argv[i + 1]);
    }
    if (!bindings) {
        std::fprintf(stderr, "usage: tarnwick_window_server --bindings FILE [--stop-after S]\n");
        return 2;
    }

    CStderrMessageSink messages;
    CTarnwickModel model;
    CTarnwickDlg window(model, messages);
    QString reason;
    if (!window.OnInitDialog(&reason)) {
        std::fprintf(stderr, "cannot open UDP port 67: %s\n", qPrintable(reason));
        return 1;
    }
    const auto outcome =
        CBindingsImport(model.setupList()).ImportFile(QString::fromLocal8Bit(bindings));
    model.LoadAdapterParams(0);
    window.show();
    window.OnStartBootp();
    std::fprintf(stderr, "window serving %d bindings\n", outcome.m_nAdded);

    CTerminationSignals termination;
    termination.Install();
    QObject::connect(&termination, &CTerminationSignals::terminationRequested, &app,
                     &QCoreApplication::quit);

    QElapsedTimer clicked;
    QObject::connect(&model, &CTarnwickModel::runningChanged, &app, [&](bool running) {
        if (!running && clicked.isValid())
            std::printf("stop_latency_ms=%.2f history_rows=%d\n",
                        double(clicked.nsecsElapsed()) / 1e6, model.requestHistory().count());
        std::fflush(stdout);
    });
    if (stopAfter > 0)
        QTimer::singleShot(int(stopAfter * 1000), &app, [&] {
            auto* stop = window.findChild<QPushButton*>(QStringLiteral("stopBootp"));
            const QPointF at(stop->width() / 2.0, stop->height() / 2.0);
            const QPointF global = stop->mapToGlobal(at);
            // Queued like input from the window system, behind whatever the storm has queued.
            clicked.start();
            QCoreApplication::postEvent(stop, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                              Qt::LeftButton, Qt::LeftButton,
                                                              Qt::NoModifier));
            QCoreApplication::postEvent(stop, new QMouseEvent(QEvent::MouseButtonRelease, at,
                                                              global, Qt::LeftButton, Qt::NoButton,
                                                              Qt::NoModifier));
        });
    return app.exec();
}
