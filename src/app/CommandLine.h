#pragma once

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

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
    QCommandLineOption trustedRelays;
    QCommandLineOption acceptWarnings;
    QCommandLineOption discover;
    QCommandLineOption seconds;
    QCommandLineOption range;
};

// Describes the program and adds every option, help and version included, to parser.
Options AddOptions(QCommandLineParser& parser);

// What the arguments ask for. This is asked before any application object exists, so that
// the server without a window never touches the window system.
struct Launch {
    enum class Mode {
        Window, // no option, or only --bindings FILE and --device-timeout MS
        Server, // the server without a window, help, version, or options that do not go together
        Error,  // an option nobody knows, or one without its value: m_strError says which
    };
    Mode m_mode = Mode::Window;
    QString m_strBindingsPath;             // the window's table file; empty for the default one
    std::optional<int> m_nDeviceTimeoutMs; // every wait for devices, for this run only
    QString m_strError;                    // "unknown option 'bogus'"
    // True when the run opens the server port: the window, or --headless with --bindings.
    bool OpensServerPort() const { return m_mode == Mode::Window || m_bHeadlessServer; }
    bool m_bHeadlessServer = false;
};
Launch ReadLaunch(int argc, char** argv);

// The arguments without those the window system takes for itself (-platform NAME,
// -style=NAME, -reverse, ...: Qt's own, with one dash or two), which never reach the
// program's parser.
QStringList OwnArguments(int argc, char** argv);

// The first argument that asks Qt to load code from a folder or a plugin the caller names
// (-platformpluginpath DIR, -plugin NAME, -qmljsdebugger=..., with one dash or two), as
// Qt's own reading of the arguments would find it wherever it stands; empty when none does.
// A program started with raised privileges refuses to start with one.
QString CodeLoadingArgument(int argc, char** argv);

} // namespace commandline
