#include "app/CHeadlessServer.h"
#include "app/CSingleInstanceGuard.h"
#include "app/CTerminationSignals.h"
#include "app/CommandLine.h"
#include "app/DiscoverCommand.h"
#include "app/Privileges.h"
#include "app/StandardDescriptors.h"
#include "common/TerminalText.h"
#include "core/CBindingsStore.h"
#include "core/CTarnwickModel.h"
#include "core/DeviceSettings.h"
#include "core/RelayCheck.h"
#include "ui/ApplicationSetup.h"
#include "ui/CQtMessageSink.h"
#include "ui/CTarnwickDlg.h"
#include "wire/BootpMessage.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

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

// The single-instance rule could not be checked: the program says why and does not run.
QString guardProblem(const CSingleInstanceGuard& guard) {
    return QStringLiteral("Cannot check that no other Tarnwick runs on this host: %1")
        .arg(QString::fromLocal8Bit(guard.Problem().c_str()));
}

// --discover: no server, no lock, no window; the options that serve do not go with it.
int runDiscover(const QCommandLineParser& parser, const commandline::Options& options) {
    if (parser.isSet(options.headless) || parser.isSet(options.bindings) ||
        parser.isSet(options.makerOnly)) {
        std::fprintf(
            stderr,
            "tarnwick: --discover does not go with --headless, --bindings or --maker-only\n");
        return 2;
    }
    CDeviceDiscovery::Options discovering;
    QString why;
    if (!discovercommand::ReadOptions(parser.value(options.seconds), parser.isSet(options.seconds),
                                      parser.isSet(options.range) ? parser.value(options.range)
                                                                  : QString(),
                                      discovering, &why)) {
        std::fprintf(stderr, "tarnwick: %s\n", why.toLocal8Bit().constData());
        return 2;
    }
    discovering.m_strInterface = parser.value(options.interface);
    if (!discovering.m_strInterface.isEmpty() &&
        CDeviceDiscovery::HostBroadcastTargets(discovering.m_strInterface).empty()) {
        std::fprintf(stderr,
                     "tarnwick: --interface %s: no up, broadcast-capable interface with "
                     "an IPv4 address has that name\n",
                     terminaltext::Escaped(discovering.m_strInterface).toLocal8Bit().constData());
        return 2;
    }
    return discovercommand::Run(discovering, stdout, stderr);
}

int runHeadless(int argc, char** argv, const CServerPort& serverPort) {
    QCoreApplication app(argc, argv);
    setApplicationNames();

    QCommandLineParser parser;
    const commandline::Options options = commandline::AddOptions(parser);
    parser.process(commandline::OwnArguments(argc, argv));

    if (parser.isSet(options.deviceTimeout) &&
        !DeviceSettings::ParseWaitMs(parser.value(options.deviceTimeout))) {
        std::fprintf(stderr,
                     "tarnwick: --device-timeout needs a whole number of ms from %d to %d\n",
                     DeviceSettings::kMinWaitMs, DeviceSettings::kMaxWaitMs);
        return 2;
    }

    if (parser.isSet(options.discover))
        return runDiscover(parser, options);
    if (parser.isSet(options.seconds) || parser.isSet(options.range)) {
        std::fprintf(stderr, "tarnwick: --seconds and --range need --discover\n");
        return 2;
    }

    std::optional<int> leaseSeconds;
    if (parser.isSet(options.leaseTime)) {
        leaseSeconds = DeviceSettings::ParseLeaseSeconds(parser.value(options.leaseTime));
        if (!leaseSeconds) {
            std::fprintf(stderr,
                         "tarnwick: --lease-time needs whole seconds from 1 to %d, or infinite\n",
                         DeviceSettings::kMaxLeaseSeconds);
            return 2;
        }
    }

    std::vector<Ipv4Address> trustedRelays;
    if (parser.isSet(options.trustedRelays)) {
        QString why;
        const auto relays = relaycheck::ParseList(parser.value(options.trustedRelays), &why);
        if (relays && relays->empty())
            why = QStringLiteral("the list is empty");
        if (!relays || relays->empty()) {
            std::fprintf(stderr,
                         "tarnwick: --trusted-relays needs IPv4 addresses separated by commas: "
                         "%s\n",
                         terminaltext::Escaped(why).toLocal8Bit().constData());
            return 2;
        }
        trustedRelays = *relays;
    }

    if (!parser.isSet(options.headless)) {
        std::fprintf(stderr, "tarnwick: --interface and --maker-only need --headless\n");
        if (parser.isSet(options.noDhcp) || parser.isSet(options.leaseTime) ||
            parser.isSet(options.echoXid))
            std::fprintf(stderr, "tarnwick: so do --no-dhcp, --lease-time and --echo-xid\n");
        if (parser.isSet(options.trustedRelays))
            std::fprintf(stderr, "tarnwick: so does --trusted-relays\n");
        if (parser.isSet(options.acceptWarnings))
            std::fprintf(stderr, "tarnwick: so does --accept-warnings\n");
        return 2;
    }
    if (!parser.isSet(options.bindings)) {
        std::fprintf(stderr, "tarnwick: --headless needs --bindings FILE\n");
        return 2;
    }

    CSingleInstanceGuard guard(kGuardName);
    if (guard.Failed()) {
        std::fprintf(stderr, "tarnwick: %s\n", guardProblem(guard).toLocal8Bit().constData());
        return 1;
    }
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
    // Start-up may wait on the bindings file (a FIFO nobody writes to): until the loop runs a
    // signal ends the program at once, and then the loop has half a second to end it.
    termination.SetForcedExit(0, 500);
    QObject::connect(&termination, &CTerminationSignals::terminationRequested, &app,
                     [&server](int) {
                         server.Stop();
                         QCoreApplication::quit();
                     });
    CHeadlessServer::Options serving;
    serving.m_strBindingsPath = parser.value(options.bindings);
    serving.m_strInterface = parser.value(options.interface);
    serving.m_bMakerOnly = parser.isSet(options.makerOnly);
    serving.m_bAcceptWarnings = parser.isSet(options.acceptWarnings);
    // The server without a window answers as the defaults and its own options say; the
    // settings window's kept values are the window's.
    DeviceSettings replies;
    replies.m_nDhcp = parser.isSet(options.noDhcp) ? 0 : 1;
    replies.m_nLeaseSeconds = leaseSeconds.value_or(0);
    replies.m_nEchoTransactionId = parser.isSet(options.echoXid) ? 1 : 0;
    serving.m_replies = replies.ToReplyOptions();
    serving.m_replies.m_trustedRelays = trustedRelays;
    serving.m_endpoints.preopened = &serverPort;
    if (!server.Start(serving))
        return 1;
    termination.SetAtOnce(false);
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard descriptor would be taken by the next file
    // or socket, the server port among them, and what is printed would go there.
    if (!standarddescriptors::OpenMissing()) {
        std::fprintf(stderr, "tarnwick: a standard descriptor is closed and /dev/null cannot "
                             "be opened in its place\n");
        return 1;
    }

    // Started with a file capability or a set-ID bit, the program reads no plugin or font
    // folder its caller names: they are forgotten before anything could read them. The
    // arguments that would name one are refused outright: Qt reads them for itself, and
    // whatever it loaded would run beside the server port. The lock is taken where every
    // other start looks for it.
    if (privileges::Raised()) {
        privileges::ForgetCodePaths();
        privileges::ForgetLockFolder();
        if (const QString refused = commandline::CodeLoadingArgument(argc, argv);
            !refused.isEmpty()) {
            std::fprintf(stderr,
                         "tarnwick: %s is refused: started with raised privileges (a file "
                         "capability or a set-ID bit), the program loads no code its caller "
                         "names\n",
                         terminaltext::Escaped(refused).toLocal8Bit().constData());
            return 2;
        }
    }

    // The window is the program; any option but --bindings and --device-timeout asks for the
    // server without one (or for help). An unknown option ends it here, display or not.
    const commandline::Launch launch = commandline::ReadLaunch(argc, argv);
    if (launch.m_mode == commandline::Launch::Mode::Error) {
        std::fprintf(stderr, "tarnwick: %s\nTry 'tarnwick --help'.\n",
                     launch.m_strError.toLocal8Bit().constData());
        return 2;
    }

    // The server port is the one thing that needs a privilege. It is opened now, and then
    // every privilege goes, before any application object exists and so before any plugin
    // can be loaded. Whether the port could be opened is told where the server starts.
    CServerPort serverPort;
    if (launch.OpensServerPort())
        serverPort = CServerPort::Bind(QHostAddress(QHostAddress::AnyIPv4), bootp::kServerPort);
    if (std::string why; !privileges::DropAll(&why)) {
        std::fprintf(stderr, "tarnwick: cannot give up privileges: %s\n", why.c_str());
        return 1;
    }

    if (launch.m_mode == commandline::Launch::Mode::Server)
        return runHeadless(argc, argv, serverPort);

    QApplication app(argc, argv);
    ConfigureApplication();
    const std::unique_ptr<CMessageSink> messages = makeMessageSink();

    CSingleInstanceGuard guard(kGuardName);
    if (guard.Failed()) {
        const QString problem = guardProblem(guard);
        std::fprintf(stderr, "tarnwick: %s\n", problem.toLocal8Bit().constData());
        messages->Warning(nullptr, messages::kCaption, problem);
        return 1;
    }
    if (guard.AnotherInstanceRuns()) {
        // A refused start is a failure: a script or a desktop launcher learns it from the
        // status and the line, the operator from the box.
        std::fprintf(stderr, "tarnwick: %s\n",
                     messages::kDoubleExecution.toLocal8Bit().constData());
        messages->Warning(nullptr, messages::kWindowCaption, messages::kDoubleExecution);
        return 1;
    }

    CTarnwickModel model;
    // The window shows whether each bound device came up at its address.
    model.bindingWatch().SetLooking(true);
    UdpEndpoints endpoints;
    endpoints.preopened = &serverPort;
    CTarnwickDlg window(model, *messages, endpoints);
    window.UseDeviceSettings(DeviceSettingsFile::User(), launch.m_nDeviceTimeoutMs);

    // The device table of the last session, kept from here on after every change. Only one
    // instance runs, so only one writes the file.
    CBindingsStore store(model.setupList(),
                         launch.m_strBindingsPath.isEmpty()
                             ? CBindingsStore::DefaultPath()
                             : QFileInfo(launch.m_strBindingsPath).absoluteFilePath());
    QObject::connect(&store, &CBindingsStore::problem, &window, [&](const QString& text) {
        messages->Warning(&window, messages::kCaption, text);
    });
    QObject::connect(&store, &CBindingsStore::saveProblemChanged, &window,
                     &CTarnwickDlg::SetTableSaveProblem);
    store.Load();
    // The kept bindings' devices are looked for at once, not only after their next request.
    model.bindingWatch().CheckAll();

    // Logging out or shutting down ends the program with SIGTERM: the table is written
    // first, then the signal ends the program as it would have without this.
    CTerminationSignals termination;
    QObject::connect(&termination, &CTerminationSignals::terminationRequested, &store,
                     [&store](int signalNumber) {
                         store.Flush();
                         std::signal(signalNumber, SIG_DFL);
                         std::raise(signalNumber);
                     });
    if (!termination.Install())
        std::fprintf(stderr, "tarnwick: cannot catch SIGINT and SIGTERM\n");

    QString reason;
    if (!window.OnInitDialog(&reason)) {
        // The box has said why; a start from a terminal or a script reads it here.
        std::fprintf(stderr, "tarnwick: cannot open UDP port 67: %s\n",
                     reason.toLocal8Bit().constData());
        return 1;
    }
    window.exec();
    // Escape or the close box: whatever the event loop has not written yet.
    store.Flush();
    return 0;
}
