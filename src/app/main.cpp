#include "app/CSingleInstanceGuard.h"
#include "bootp/CTarnwickModel.h"
#include "ui/CQtMessageSink.h"
#include "ui/CTarnwickDlg.h"
#include "ui/Pictures.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
// TARNWICK_MESSAGES=stderr prints message boxes instead of showing them, for runs where
// nobody is there to press OK (scripted checks of start-up and its failures).
std::unique_ptr<CMessageSink> makeMessageSink() {
    if (const char* where = std::getenv("TARNWICK_MESSAGES"); where && QByteArray(where) == "stderr")
        return std::make_unique<CStderrMessageSink>();
    return std::make_unique<CQtMessageSink>();
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral("1.000"));
    QApplication::setWindowIcon(pictures::ApplicationIcon());
    const std::unique_ptr<CMessageSink> messages = makeMessageSink();

    // Before any socket is opened: a second instance never competes for the server port.
    CSingleInstanceGuard guard("TALVEN BOOTP SERVER");
    if (guard.AnotherInstanceRuns()) {
        messages->Warning(nullptr, messages::kWindowCaption, messages::kDoubleExecution);
        return 0;
    }

    CTarnwickModel model;
    CTarnwickDlg window(model, *messages);
    QString reason;
    if (!window.OnInitDialog(&reason)) {
        // Tell "port taken" from "not allowed to bind it": the box cannot say which.
        std::fprintf(stderr, "tarnwick: cannot open UDP port 67: %s\n",
                     reason.toLocal8Bit().constData());
        return 0;
    }
    window.exec();
    return 0;
}
