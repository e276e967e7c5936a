#pragma once

#include <QCommandLineOption>
#include <QString>

#include <optional>

class QCommandLineParser;

// The program's options, defined once: the parser that reads them and the early look that
// decides whether a window may be opened both take them from here.
namespace commandline {

struct Options {
    QCommandLineOption headless;
    QCommandLineOption bindings;
    QCommandLineOption interface;
    QCommandLineOption makerOnly;
    QCommandLineOption deviceTimeout;
    QCommandLineOption noDhcp;
    QCommandLineOption leaseTime;
    QCommandLineOption echoXid;
};

// Describes the program and adds every option, help and version included, to parser.
Options AddOptions(QCommandLineParser& parser);

// What the arguments ask for. This is asked before any application object exists, so that
// the server without a window never touches the window system.
struct Launch {
    enum class Mode {
        Window, // no option, or only --bindings FILE and --device-timeout MS
        Server, // anything else: the server without a window, help, version, or an error
    };
    Mode m_mode = Mode::Window;
    QString m_strBindingsPath;             // the window's table file; empty for the default one
    std::optional<int> m_nDeviceTimeoutMs; // every wait for devices, for this run only
};
Launch ReadLaunch(int argc, char** argv);

} // namespace commandline
