#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Keys typed on a real X server's keyboard and the titles it holds, for the window tests
// that run under tests/support/run-on-xvfb.sh.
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
// focus to.
inline bool xdotool(const QString& command, const QStringList& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), QStringList(command) << keys) == 0;
}

// As xdotool, and returns once done() holds, by default once the application has handled
// releases more key releases.
inline void sendKeys(KeyCounter& counter, const QString& command, const QStringList& keys,
                     int releases, std::function<bool()> done = {}) {
    const int before = counter.released;
    ASSERT_TRUE(xdotool(command, keys)) << "xdotool failed";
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

// Presses keys (xdotool's names) and returns once the application has handled them.
inline void pressKeys(KeyCounter& counter, const QStringList& keys) {
    sendKeys(counter, QStringLiteral("key"), keys, int(keys.size()));
}

// A title property of a window as the X server holds it, read by xprop: the text between
// the quotes of `NAME = "text"`, or what xprop said instead.
inline QString titleProperty(const QWidget* window, const char* property) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                          QStringLiteral("-notype"), QLatin1String(property)});
    if (!xprop.waitForFinished(10000))
        return QStringLiteral("<xprop did not finish>");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const QString prefix = QLatin1String(property) + QStringLiteral(" = \"");
    if (!out.startsWith(prefix) || !out.endsWith(QLatin1Char('"')))
        return QStringLiteral("<") + out + QStringLiteral(">");
    return out.mid(prefix.size(), out.size() - prefix.size() - 1);
}

} // namespace x11keys
