// The main window (offscreen) serving a bindings file on the real BOOTP port, for the
// end-to-end load benchmark (bench/load-netns.sh). With --stop-after S it clicks "Stop
// Bootp" S seconds after start, while the load generator's storm runs, and prints how long
// the click took to take effect: from the moment the click was queued until the server
// stopped answering. With --event-costs it prints at exit where the window's time went: for
// each receiver (its class and name, or its parent's) and event type, how many events and
// how long they took, the costliest first.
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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Times every event the application delivers. Nested events (the paint events inside an
// update request) count in their own line and in the one that sent them.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool m_bTiming = false;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!m_bTiming)
            return QApplication::notify(receiver, event);
        const int type = event->type();
        std::string name = receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty())
            name += "#" + receiver->objectName().toStdString();
        else if (const QObject* parent = receiver->parent())
            name += " in " + std::string(parent->metaObject()->className()) + "#" +
                    parent->objectName().toStdString();
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        Cost& cost = m_costs[{name, type}];
        ++cost.count;
        cost.ns += timer.nsecsElapsed();
        return handled;
    }

    void Print() const {
        std::vector<std::pair<std::pair<std::string, int>, Cost>> costs(m_costs.begin(),
                                                                        m_costs.end());
        std::sort(costs.begin(), costs.end(),
                  [](const auto& a, const auto& b) { return a.second.ns > b.second.ns; });
        costs.resize(std::min<std::size_t>(costs.size(), 12));
        for (const auto& [key, cost] : costs)
            std::fprintf(stderr, "event_cost receiver=\"%s\" type=%d count=%ld ms=%.1f\n",
                         key.first.c_str(), key.second, cost.count, double(cost.ns) / 1e6);
    }

private:
    struct Cost {
        long count = 0;
        qint64 ns = 0;
    };
    std::map<std::pair<std::string, int>, Cost> m_costs;
};

} // namespace

int main(int argc, char** argv) {
    // Offscreen unless a platform is named (e.g. xcb, with DISPLAY set, for an X server).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const char* bindings = nullptr;
    double stopAfter = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--event-costs") == 0) {
            app.m_bTiming = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (std::strcmp(argv[i], "--bindings") == 0)
            bindings = argv[i + 1];
        else if (std::strcmp(argv[i], "--stop-after") == 0)
            stopAfter = std::atof(argv[i + 1]);
        ++i;
    }
    if (!bindings) {
        std::fprintf(stderr, "usage: tarnwick_window_server --bindings FILE [--stop-after S] "
                             "[--event-costs]\n");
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
    const int status = app.exec();
    if (app.m_bTiming)
        app.Print();
    return status;
}
