#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

// Keys pressed on a real X server's keyboard, as a person at the keyboard presses them.
namespace x11keyboard {

// Counts the keys the application has been given, so a test knows when a key sent through
// the X server has been handled.
class KeyCounter : public QObject {
public:
    KeyCounter() { qApp->installEventFilter(this); }
    ~KeyCounter() override { qApp->removeEventFilter(this); }
    int released = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A key the focused control leaves alone goes on to its parents; it is counted once.
        if (event->type() == QEvent::KeyRelease && watched == QApplication::focusWidget() &&
            !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            ++released;
        return false;
    }
};

// Runs xdotool (e.g. {"key", "Tab"}, {"windowsize", id, w, h}) against the X server the
// test runs on; true when it succeeded.
inline bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Presses keys (xdotool's names) through the XTEST extension: they reach whichever window
// the X server gives the input focus to. Returns once the application has handled them.
inline void pressKeys(KeyCounter& counter, const QStringList& keys) {
    const int before = counter.released;
    ASSERT_TRUE(xdotool(QStringList(QStringLiteral("key")) << keys)) << "xdotool failed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.released >= before + keys.size(); }, 5000))
        << "the keys never reached the window";
}

} // namespace x11keyboard
