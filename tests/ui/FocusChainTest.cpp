#include "ui/FocusChains.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// The quick walk: Tab sent straight to the focused control. The same table is walked with
// real key presses on an X server in the X11 window tests.
TEST(FocusChain, TabVisitsEveryWindowsControlsInTheirOrder) {
    for (const focuschain::Case& c : focuschain::cases()) {
        focuschain::Env env;
        const std::unique_ptr<QWidget> window = c.open(env);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get())) << c.window;
        const QStringList visited = focuschain::walk(c.chain.size(), [](bool forward) {
            QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                            forward ? Qt::NoModifier : Qt::ShiftModifier);
        });
        EXPECT_EQ(visited.join(" > ").toStdString(),
                  focuschain::expectedWalk(c.chain).join(" > ").toStdString())
            << c.window;
    }
}

} // namespace
