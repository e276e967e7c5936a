#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// Keys typed on the X server's keyboard, as a person types them, for window tests on a real
// X server.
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

// Sends keys with xdotool ("key" or "type"), through the XTEST extension: they reach
// whichever window the X server gives the input focus to. Returns once done() holds, by
// default once the application has seen releases more key releases.
inline void sendKeys(KeyCounter& counter, const QString& command, const QStringList& keys,
                     int releases, std::function<bool()> done = {}) {
    const int before = counter.released;
    const int exitCode = QProcess::execute(QStringLiteral("xdotool"), QStringList(command) << keys);
    ASSERT_EQ(exitCode, 0) << "xdotool failed";
    if (!done)
        done = [&] { return counter.released >= before + releases; };
    ASSERT_TRUE(QTest::qWaitFor(done, 5000)) << "the keys never reached the window";
}

// Types text, one key release per character.
inline void type(KeyCounter& counter, const QString& text) {
    sendKeys(counter, QStringLiteral("type"), {text}, int(text.size()));
}

inline void key(KeyCounter& counter, const QString& name) {
    sendKeys(counter, QStringLiteral("key"), {name}, 1);
}

} // namespace x11keys
