#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

// Keys pressed on a real X server's keyboard, for the window tests that run on one.
namespace x11keys {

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

// Sends keys with xdotool (its "key" or "type" command) through the XTEST extension, as a
// person at the keyboard would: they reach whichever window the X server gives the input
// focus to. Returns once the application has handled releases of them.
inline void sendKeys(KeyCounter& counter, const QString& command, const QStringList& keys,
                     int releases) {
    const int before = counter.released;
    const int exitCode = QProcess::execute(QStringLiteral("xdotool"), QStringList(command) << keys);
    ASSERT_EQ(exitCode, 0) << "xdotool failed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.released >= before + releases; }, 5000))
        << "the keys never reached the window";
}

} // namespace x11keys
