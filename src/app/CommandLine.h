#pragma once

#include <QCommandLineOption>

class QCommandLineParser;

// The program's options, defined once: the parser that reads them and the early look that
// decides whether a window may be opened both take them from here.
namespace commandline {

struct Options {
    QCommandLineOption headless;
    QCommandLineOption bindings;
    QCommandLineOption interface;
    QCommandLineOption makerOnly;
};

// Describes the program and adds every option, help and version included, to parser.
Options AddOptions(QCommandLineParser& parser);

// True when the arguments name any of the program's options. Then the program serves (or
// answers) without a window, so this is asked before any application object exists and no
// window system is touched.
bool NamesAnOption(int argc, char** argv);

} // namespace commandline
