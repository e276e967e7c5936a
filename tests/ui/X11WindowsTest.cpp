#include "support/QtPrinters.h"
#include "support/WindowWatcher.h"
#include "ui/CQtMessageSink.h"
#include "ui/FocusChains.h"

#include <QKeyEvent>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A title property of a window as the X server holds it, read by xprop: the text between
// the quotes of `NAME = "text"`, or what xprop said instead.
QString titleProperty(const QWidget* window, const char* property) {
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

void expectTitle(const QWidget* window, const QString& caption) {
    EXPECT_EQ(titleProperty(window, "_NET_WM_NAME"), caption);
    EXPECT_EQ(titleProperty(window, "WM_NAME"), caption);
}

TEST(X11Windows, EveryWindowsTitleIsItsCaption) {
    for (const focuschain::Case& c : focuschain::cases()) {
        SCOPED_TRACE(c.window);
        focuschain::Env env;
        const std::unique_ptr<QWidget> window = c.open(env);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_EQ(window->windowTitle(), c.window);
        expectTitle(window.get(), QString::fromUtf8(c.window));
    }
}

TEST(X11Windows, MessageBoxTitleIsTheCaption) {
    CQtMessageSink sink;
    bool seen = false;
    whenWindowOpens([&](QWidget* box) {
        seen = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        expectTitle(box, messages::kCaption);
        qobject_cast<QDialog*>(box)->reject();
    });
    sink.Warning(nullptr, messages::kCaption, messages::kMacIsFalse);
    EXPECT_TRUE(seen);
}

// Counts the Tab and Shift+Tab keys the application has been given, so a test knows when
// a key sent through the X server has been handled.
class TabKeyCounter : public QObject {
public:
    int released = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat() &&
                (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab))
                ++released;
        }
        return false;
    }
};

// Presses Tab (or Shift+Tab) on the X server's keyboard with xdotool, through the XTEST
// extension, as a person at the keyboard would: the key reaches whichever window the X
// server gives the input focus to.
void pressTab(TabKeyCounter& counter, bool forward) {
    const int before = counter.released;
    const int exitCode = QProcess::execute(
        QStringLiteral("xdotool"),
        {QStringLiteral("key"), forward ? QStringLiteral("Tab") : QStringLiteral("shift+Tab")});
    ASSERT_EQ(exitCode, 0) << "xdotool failed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.released > before; }, 5000))
        << "the key never reached the window";
}

TEST(X11Windows, TabKeysWalkEveryWindowsFocusChain) {
    TabKeyCounter counter;
    qApp->installEventFilter(&counter);
    for (const focuschain::Case& c : focuschain::cases()) {
        SCOPED_TRACE(c.window);
        focuschain::Env env;
        const std::unique_ptr<QWidget> window = c.open(env);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        const QStringList visited = focuschain::walk(
            c.chain.size(), [&counter](bool forward) { pressTab(counter, forward); });
        EXPECT_EQ(visited, focuschain::expectedWalk(c.chain));
    }
    qApp->removeEventFilter(&counter);
}

} // namespace
