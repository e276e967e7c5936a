/*
 * Feeds argument lists to commandline::ReadLaunch and checks the Launch that comes back: its mode,
 * timeout, error text, bindings path and whether the run opens the server port. Both tests walk a
 * table of cases, and read() turns each row into the argc and argv a real start would supply. The
 * decision is tested on its own: no window or server is started here.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Which arguments open the window and which go to the server without one.
namespace {

commandline::Launch read(std::vector<std::string> args) {
    args.insert(args.begin(), "tarnwick");
    std::vector<char*> argv;
    // The loop takes references because argv must point into args itself; pointers into copies
    // would dangle. It runs after the insert, which may move every string.
    for (std::string& a : args)
        argv.push_back(a.data());
    return commandline::ReadLaunch(int(argv.size()), argv.data());
}

TEST(CommandLineLaunch, DeviceTimeoutKeepsTheWindowAndCarriesItsValue) {
    using Mode = commandline::Launch::Mode;
    const struct {
        std::vector<std::string> args;
        Mode mode;
        // Empty means that no timeout is carried. Server rows expect that even for a valid 200, so
        // the value reaches Launch only when the window opens.
        std::optional<int> timeout;
    } cases[] = {
        {{}, Mode::Window, {}},
        {{"--device-timeout", "200"}, Mode::Window, 200},
        {{"--device-timeout=1500", "--bindings", "t.csv"}, Mode::Window, 1500},
        {{"--device-timeout", "abc"}, Mode::Server, {}}, // the server's parser says why
        {{"--device-timeout", "5"}, Mode::Server, {}},
        {{"--device-timeout"}, Mode::Error, {}}, // no value: said before anything starts
        {{"--device-timeout", "200", "--headless"}, Mode::Server, {}},
        {{"--device-timeout", "200", "--maker-only"}, Mode::Server, {}},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + ' ';
        SCOPED_TRACE(joined);
        const commandline::Launch launch = read(c.args);
        EXPECT_EQ(launch.m_mode, c.mode);
        EXPECT_EQ(launch.m_nDeviceTimeoutMs, c.timeout);
    }
    EXPECT_EQ(read({"--device-timeout", "200", "--bindings", "t.csv"}).m_strBindingsPath, "t.csv");
}

// Everything the program does not know ends it before any application object exists; the
// window system's own options are left to it.
TEST(CommandLineLaunch, UnknownOptionsAreErrorsAndTheWindowSystemsOwnAreLeftAlone) {
    using Mode = commandline::Launch::Mode;
    // The error is compared in full, and "" means none. A Server row opens the port only with both
    // --headless and --bindings, and --help among them keeps it closed.
    const struct {
        std::vector<std::string> args;
        Mode mode;
        const char* error;
        bool opensServerPort;
    } cases[] = {
        {{"--bogus"}, Mode::Error, "unknown option 'bogus'", false},
        {{"-x"}, Mode::Error, "unknown option 'x'", false},
        {{"--headless", "--bindings", "t.csv", "--bogus"},
         Mode::Error,
         "unknown option 'bogus'",
         false},
        {{"--bindings"}, Mode::Error, "Missing value after '--bindings'.", false},
        {{"-platform", "offscreen", "-style=fusion", "--reverse", "-qwindowtitle", "T"},
         Mode::Window,
         "",
         true},
        {{"--platform", "offscreen", "--bindings", "t.csv"}, Mode::Window, "", true},
        {{"--headless", "--bindings", "t.csv", "-platform", "offscreen"}, Mode::Server, "", true},
        {{"--headless"}, Mode::Server, "", false}, // said by the server's parser, port unopened
        {{"--headless", "--bindings", "t.csv", "--help"}, Mode::Server, "", false},
        {{"--version"}, Mode::Server, "", false},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + ' ';
        // Names the row's arguments in any failure below, since all rows share the same EXPECT
        // lines.
        SCOPED_TRACE(joined);
        const commandline::Launch launch = read(c.args);
        EXPECT_EQ(launch.m_mode, c.mode);
        EXPECT_EQ(launch.m_strError.toStdString(), c.error);
        EXPECT_EQ(launch.OpensServerPort(), c.opensServerPort);
    }
}

} // namespace
