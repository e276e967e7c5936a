/*
 * Sorts out the command line before any application object exists. Qt's own options are dropped
 * from a copy of the arguments, the rest is parsed against the program's options, and the result
 * says whether to open the window, run the server's side or stop with an error. Values that only
 * the server's side uses are not checked here; the launch says just which side takes over. A
 * separate scan looks through the raw arguments for Qt options that load plugins, since the
 * filtered copy no longer holds them.
 */
#include "CommandLine.h"

#include "core/DeviceSettings.h"

#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>

namespace commandline {

// Registers every option with the parser and returns the same option objects, so that callers ask
// isSet() and value() with them instead of repeating the names. Nothing is parsed here.
Options AddOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("BOOTP server and device table for industrial Ethernet I/O adapters.\n"
                       "Without options the window opens with the device table it keeps in "
                       "$XDG_DATA_HOME/tarnwick/bindings.csv.\n"
                       "With the window: --bindings and --device-timeout only.\n"
                       "Need --headless (with --bindings): --maker-only, --no-dhcp, "
                       "--lease-time, --echo-xid, --trusted-relays, --accept-warnings, and "
                       "--interface unless with --discover.\n"
                       "Need --discover: --seconds and --range."));
    parser.addHelpOption();
    parser.addVersionOption();
    // The initialisers are matched to the members of Options by position. All are of one type, so
    // two swapped entries would still compile and each would answer for the other. An entry that
    // ends with a value name (FILE, MS, LIST) takes a value; one without it is a plain switch.
    Options options{
        QCommandLineOption(
            QStringLiteral("headless"),
            QStringLiteral("Serve without a window: load the bindings file, answer bound devices "
                           "and print one line per request "
                           "(time,mac,ip,transaction_id,maker,message,answer) on standard output "
                           "until SIGINT or SIGTERM.")),
        QCommandLineOption(
            QStringLiteral("bindings"),
            QStringLiteral("The bindings file: CSV with the header mac,ip,mask,gateway (and "
                           "optionally transaction_id). With --headless, the file to serve (it "
                           "is only read); without, the file the window keeps its device table "
                           "in, instead of $XDG_DATA_HOME/tarnwick/bindings.csv."),
            QStringLiteral("FILE")),
        QCommandLineOption(
            QStringLiteral("interface"),
            QStringLiteral("The network interface (e.g. enp3s0) whose address, mask and gateway "
                           "the replies carry as the server's. Default: the first adapter."),
            QStringLiteral("NAME")),
        QCommandLineOption(QStringLiteral("maker-only"),
                           QStringLiteral("Take in only requests from the maker's devices, as the "
                                          "window's device-only check box does.")),
        QCommandLineOption(
            QStringLiteral("device-timeout"),
            QStringLiteral("How long the window waits for each answer of a device, Modbus TCP and "
                           "EtherNet/IP alike, for this run (%1 to %2 ms), whatever the settings "
                           "say.")
                .arg(DeviceSettings::kMinWaitMs)
                .arg(DeviceSettings::kMaxWaitMs),
            QStringLiteral("MS")),
        QCommandLineOption(
            QStringLiteral("no-dhcp"),
            QStringLiteral("Needs --headless. Answer a bound device's DHCP request with the BOOTP "
                           "reply, as any request, instead of DHCP.")),
        QCommandLineOption(
            QStringLiteral("lease-time"),
            QStringLiteral("Needs --headless. The lease the DHCP replies give, in seconds (1 to "
                           "%1), or \"infinite\" (the default).")
                .arg(DeviceSettings::kMaxLeaseSeconds),
            QStringLiteral("SECONDS")),
        QCommandLineOption(
            QStringLiteral("echo-xid"),
            QStringLiteral("Needs --headless. BOOTP replies carry the request's transaction ID, "
                           "for standard BOOTP clients, instead of the fixed one; their giaddr "
                           "stays as the request had it, and option 6 lists only the DNS "
                           "servers that are set.")),
        QCommandLineOption(
            QStringLiteral("trusted-relays"),
            QStringLiteral("Needs --headless. Answer relayed requests only from these relay "
                           "agents (giaddr): IPv4 addresses separated by commas. Default: any "
                           "relay the host has a route to that is not a broadcast, multicast, "
                           "loopback or own address."),
            QStringLiteral("LIST")),
        QCommandLineOption(
            QStringLiteral("accept-warnings"),
            QStringLiteral("Needs --headless. Serve the bindings the window would ask about (a "
                           "broken mask, the network or broadcast address, a gateway outside the "
                           "binding's network) instead of refusing them; each is named on "
                           "standard error.")),
        QCommandLineOption(
            QStringLiteral("discover"),
            QStringLiteral("Find EtherNet/IP devices by a ListIdentity broadcast from --interface "
                           "(default: every broadcast-capable interface), and the devices of "
                           "--range by unicast and Modbus TCP; print one CSV line per device "
                           "and exit.")),
        QCommandLineOption(QStringLiteral("seconds"),
                           QStringLiteral("With --discover: how long answers are collected "
                                          "(0.1 to 60 s; default 1; never less than 0.75 s, "
                                          "the devices' response delay and a margin)."),
                           QStringLiteral("S")),
        QCommandLineOption(QStringLiteral("range"),
                           QStringLiteral("With --discover: also probe these addresses one by "
                                          "one: an address, a network as 10.90.0.0/24, or "
                                          "10.90.0.10-10.90.0.40 (at most 256 addresses)."),
                           QStringLiteral("CIDR")),
    };
    // The parser knows only what is added here. An option that is built above but left out of
    // these two lists would be reported as unknown.
    parser.addOptions({options.headless, options.bindings, options.interface, options.makerOnly,
                       options.deviceTimeout, options.noDhcp, options.leaseTime, options.echoXid,
                       options.trustedRelays, options.acceptWarnings});
    parser.addOptions({options.discover, options.seconds, options.range});
    return options;
}

namespace {

// Qt's own options (QGuiApplication's, the X11 platform's and QApplication's), which the
// application object takes out of the arguments before the program sees them.
const QStringList kQtOptionsWithValue = {
    QStringLiteral("platform"),
    QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"),
    QStringLiteral("geometry"),
    QStringLiteral("qwindowtitle"),
    QStringLiteral("title"),
    QStringLiteral("qwindowicon"),
    QStringLiteral("icon"),
    QStringLiteral("session"),
    QStringLiteral("display"),
    QStringLiteral("name"),
    QStringLiteral("visual"),
    QStringLiteral("style"),
    QStringLiteral("stylesheet"),
};
// These stand alone: OwnArguments drops the word itself and keeps the one after it.
const QStringList kQtFlags = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
    QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("testability"),
};
// Compared as prefixes, as the value sits in the same argument: "-style=fusion" gives the name
// "style=fusion", which the list of whole names above does not match.
const QStringList kQtOptionsWithInlineValue = {
    QStringLiteral("style="),
    QStringLiteral("stylesheet="),
    QStringLiteral("qmljsdebugger="),
};

// "-platform" or "--platform" as "platform"; anything else as an empty string.
QString qtOptionName(const QString& argument) {
    // Two dashes are tested first, or "--platform" would come out as "-platform" and match
    // nothing. A lone "-" or "--" gives an empty name, which the callers take as no Qt option.
    if (argument.startsWith(QLatin1String("--")))
        return argument.mid(2);
    if (argument.startsWith(QLatin1Char('-')))
        return argument.mid(1);
    return {};
}

} // namespace

// Gives the arguments without Qt's own, in their order: "tarnwick -platform offscreen --headless"
// becomes "tarnwick --headless". Needed because the parser runs on the raw arguments, before an
// application object could have taken Qt's options out, and would refuse them as unknown.
QStringList OwnArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // The program's name at index 0 is kept whatever it looks like, as the parser skips the
        // first entry of its list.
        const QString name = i > 0 ? qtOptionName(argument) : QString();
        // The option goes together with the word after it, whatever that word is. As the last
        // argument it has no value to take along, so it stays in the list and the parser refuses
        // it.
        if (!name.isEmpty() && kQtOptionsWithValue.contains(name) && i + 1 < argc) {
            ++i; // and its value
            continue;
        }
        if (!name.isEmpty() &&
            (kQtFlags.contains(name) ||
             std::any_of(kQtOptionsWithInlineValue.begin(), kQtOptionsWithInlineValue.end(),
                         [&](const QString& prefix) { return name.startsWith(prefix); })))
            continue;
        arguments << argument;
    }
    return arguments;
}

// Returns the first matching argument as it was typed, dashes included, so that it can be named in
// a message; an empty string means there is none. It must be given the full argv, not the result
// of OwnArguments, which has already dropped these options.
QString CodeLoadingArgument(int argc, char** argv) {
    // What QGuiApplication reads for itself: a folder to load any kind of plugin from, and
    // generic plugins to load by name (some open devices or sockets of their own). Qt takes
    // them at any place, also where the program's parser sees an option's value. The QML
    // debugger's plugins are named by its argument too, should Qt ever load them here.
    for (int i = 1; i < argc; ++i) {
        // No word is skipped as another option's value: in "--bindings -plugin x" the "-plugin" is
        // found as well.
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const QString name = qtOptionName(argument);
        if (name == QLatin1String("platformpluginpath") || name == QLatin1String("plugin") ||
            name == QLatin1String("qmljsdebugger") ||
            name.startsWith(QLatin1String("qmljsdebugger=")))
            return argument;
    }
    return {};
}

// Chooses the side that takes over. No option, or "--bindings a.csv" alone, leaves the launch in
// its default mode, the window's. "--headless --bindings a.csv" gives the Server mode with
// m_bHeadlessServer set, and "--discover" gives the Server mode without it. A failed parse gives
// the Error mode and its text.
Launch ReadLaunch(int argc, char** argv) {
    const QStringList arguments = OwnArguments(argc, argv);
    QCommandLineParser parser;
    const Options options = AddOptions(parser);
    // An option nobody knows, or one without its value, ends the program before any
    // application object exists: the window's could not even start without a display.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        Launch error;
        error.m_mode = Launch::Mode::Error;
        // The parse also fails when an option lacks its value; no name is unknown then, and the
        // parser's own text tells the reason. Of several unknown options only the first is named.
        error.m_strError = unknown.isEmpty()
                               ? parser.errorText()
                               : QStringLiteral("unknown option '%1'").arg(unknown.first());
        return error;
    }
    const QStringList names = parser.optionNames();
    // Words that are not options do not count here, so a command line with nothing else also gets
    // the default launch.
    if (names.isEmpty())
        return {};
    // optionNames() lists the names as they were typed, so they are compared with every name each
    // option goes by.
    const QStringList windowNames = options.bindings.names() + options.deviceTimeout.names();
    const bool onlyWindow = std::all_of(names.begin(), names.end(), [&](const QString& name) {
        return windowNames.contains(name);
    });
    // A timeout that is not one goes to the server's side too, which says so.
    std::optional<int> timeout;
    // Stays empty both when the option is absent and when its value does not parse; the test below
    // tells the two apart with isSet().
    if (parser.isSet(options.deviceTimeout))
        timeout = DeviceSettings::ParseWaitMs(parser.value(options.deviceTimeout));
    Launch launch;
    // "--device-timeout abc" uses only the window's options but leaves timeout empty, so it fails
    // this test and falls through to the Server mode.
    if (onlyWindow && (timeout || !parser.isSet(options.deviceTimeout))) {
        // Without --bindings this is an empty string, and when the option is given twice the last
        // value counts.
        launch.m_strBindingsPath = parser.value(options.bindings);
        launch.m_nDeviceTimeoutMs = timeout;
        return launch;
    }
    launch.m_mode = Launch::Mode::Server;
    // True only for a run that will really serve. "--headless" without a file, or with --help or
    // --version, still goes to the server's side but with this off. parse() merely records help
    // and version; it neither prints nor exits, so they have to be ruled out here.
    launch.m_bHeadlessServer = parser.isSet(options.headless) && parser.isSet(options.bindings) &&
                               !parser.isSet(QStringLiteral("help")) &&
                               !parser.isSet(QStringLiteral("version"));
    return launch;
}

} // namespace commandline
