#include "ui/ApplicationSetup.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

// Window tests on a real X server (tests/support/run-on-xvfb.sh starts one), with the
// application set up as the program's main() sets it up.
int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qgetenv("DISPLAY").isEmpty()) {
        std::fprintf(stderr,
                     "%s: needs an X server and QT_QPA_PLATFORM=xcb; run it through "
                     "tests/support/run-on-xvfb.sh\n",
                     argv[0]);
        return 1;
    }
    QApplication app(argc, argv);
    ConfigureApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
