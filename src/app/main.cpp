#include "app/CHeadlessServer.h"
#include "app/CSingleInstanceGuard.h"
#include "app/CTerminationSignals.h"
#include "core/CTarnwickModel.h"
#include "ui/CQtMessageSink.h"
#include "ui/CTarnwickDlg.h"
#include "ui/Pictures.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {
// TARNWICK_MESSAGES=stderr prints message boxes instead of showing them, for runs where
// nobody is there to press OK (scripted checks of start-up and its failures).
std::unique_ptr<CMessageSink> makeMessageSink() {
    if (const char* where = std::getenv("TARNWICK_MESSAGES");
        where && QByteArray(where) == "stderr")
        return std::make_unique<CStderrMessageSink>();
    return std::make_unique<CQtMessageSink>();
}
constexpr char kGuardName[] = "TALVEN BOOTP SERVER";

void setApplicationNames() {
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.000"));
}

// The window is the program; these options ask for the server without one (or for help),
// and then no window system may be touched, so they are looked for before any application
// object exists.
bool wantsNoWindow(int argc, char** argv) {
    static const char* const kOptions[] = {"--headless", "--help",      "-h",
                                           "--help-all", "--version",   "-v",
                                           "--bindings", "--interface", "--maker-only"};
    for (int i = 1; i < argc; ++i)
        for (const char* option : kOptions)
            if (std::strcmp(argv[i], option) == 0 ||
                (std::strncmp(argv[i], option, std::strlen(option)) == 0 &&
                 argv[i][std::strlen(option)] == '='))
                return true;
    return false;
}

int runHeadless(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    setApplicationNames();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("BOOTP server and device table for industrial Ethernet I/O adapters.\n"
                       "Without options the window opens with an empty table."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption headless(
        QStringLiteral("headless"),
        QStringLiteral("Serve without a window: load the bindings file, answer bound devices and "
                       "print one line per request (time,mac,ip,transaction_id,maker) on "
                       "standard output until SIGINT or SIGTERM."));
    const QCommandLineOption bindings(
        QStringLiteral("bindings"),
        QStringLiteral("The bindings file to serve: CSV with the header mac,ip,mask,gateway "
                       "(and optionally transaction_id). Needed with --headless."),
        QStringLiteral("FILE"));
    const QCommandLineOption interface(
        QStringLiteral("interface"),
        QStringLiteral("The network interface (e.g. enp3s0) whose address, mask and gateway the "
                       "replies carry as the server's. Default: the first adapter."),
        QStringLiteral("NAME"));
    const QCommandLineOption makerOnly(
        QStringLiteral("maker-only"),
        QStringLiteral("Take in only requests from the maker's devices, as the window's "
                       "device-only check box does."));
    parser.addOptions({headless, bindings, interface, makerOnly});
    parser.process(app);

    if (!parser.isSet(headless)) {
        std::fprintf(stderr,
                     "tarnwick: --bindings, --interface and --maker-only need --headless\n");
        return 2;
    }
    if (!parser.isSet(bindings)) {
        std::fprintf(stderr, "tarnwick: --headless needs --bindings FILE\n");
        return 2;
    }

    CSingleInstanceGuard guard(kGuardName);
    if (guard.AnotherInstanceRuns()) {
        std::fprintf(stderr, "tarnwick: %s\n",
                     messages::kDoubleExecution.toLocal8Bit().constData());
        return 1;
    }
    // A reader of standard output that goes away must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    CTarnwickModel model;
    CHeadlessServer server(model, STDOUT_FILENO, stderr);
    CTerminationSignals termination;
    if (!termination.Install()) {
        std::fprintf(stderr, "tarnwick: cannot catch SIGINT and SIGTERM\n");
        return 1;
    }
    QObject::connect(&termination, &CTerminationSignals::terminationRequested, &app,
                     [&server](int) {
                         server.Stop();
                         QCoreApplication::quit();
                     });
    CHeadlessServer::Options options;
    options.m_strBindingsPath = parser.value(bindings);
    options.m_strInterface = parser.value(interface);
    options.m_bMakerOnly = parser.isSet(makerOnly);
    if (!server.Start(options))
        return 1;
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (wantsNoWindow(argc, argv))
        return runHeadless(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral("1.000"));
    QApplication::setWindowIcon(pictures::ApplicationIcon());
    const std::unique_ptr<CMessageSink> messages = makeMessageSink();

    // Before any socket is opened: a second instance never competes for the server port.
    CSingleInstanceGuard guard(kGuardName);
    if (guard.AnotherInstanceRuns()) {
        messages->Warning(nullptr, messages::kWindowCaption, messages::kDoubleExecution);
        return 0;
    }

    CTarnwickModel model;
    CTarnwickDlg window(model, *messages);
    QString reason;
    if (!window.OnInitDialog(&reason)) {
        // Tell "port taken" from "not allowed to bind it": the box cannot say which.
        std::fprintf(stderr, "tarnwick: cannot open UDP port 67: %s\n",
                     reason.toLocal8Bit().constData());
        return 0;
    }
    window.exec();
    return 0;
}
