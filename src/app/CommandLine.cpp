#include "CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>

namespace commandline {

Options AddOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("BOOTP server and device table for industrial Ethernet I/O adapters.\n"
                       "Without options the window opens with an empty table."));
    parser.addHelpOption();
    parser.addVersionOption();
    Options options{
        QCommandLineOption(
            QStringLiteral("headless"),
            QStringLiteral("Serve without a window: load the bindings file, answer bound devices "
                           "and print one line per request (time,mac,ip,transaction_id,maker) on "
                           "standard output until SIGINT or SIGTERM.")),
        QCommandLineOption(
            QStringLiteral("bindings"),
            QStringLiteral("The bindings file to serve: CSV with the header mac,ip,mask,gateway "
                           "(and optionally transaction_id). Needed with --headless."),
            QStringLiteral("FILE")),
        QCommandLineOption(
            QStringLiteral("interface"),
            QStringLiteral("The network interface (e.g. enp3s0) whose address, mask and gateway "
                           "the replies carry as the server's. Default: the first adapter."),
            QStringLiteral("NAME")),
        QCommandLineOption(QStringLiteral("maker-only"),
                           QStringLiteral("Take in only requests from the maker's devices, as the "
                                          "window's device-only check box does.")),
    };
    parser.addOptions({options.headless, options.bindings, options.interface, options.makerOnly});
    return options;
}

bool NamesAnOption(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    AddOptions(parser);
    // Only what is recognised counts: the window system's own arguments (-platform, -style)
    // and anything unknown leave the window to start as usual.
    parser.parse(arguments);
    return !parser.optionNames().isEmpty();
}

} // namespace commandline
