#include "CQtMessageSink.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {
// The texts keep their CR LF line breaks; a Qt label breaks lines at LF alone.
QString displayText(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown;
}
} // namespace

void CQtMessageSink::Warning(QWidget* owner, const QString& caption, const QString& text) {
    QWidget* parent = owner ? owner : QApplication::activeWindow();
    QMessageBox box(QMessageBox::Warning, caption, displayText(text), QMessageBox::Ok, parent);
    box.exec();
}

void CStderrMessageSink::Warning(QWidget*, const QString& caption, const QString& text) {
    std::fprintf(
        stderr, "%s: %s\n", caption.toLocal8Bit().constData(),
        displayText(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toLocal8Bit().constData());
    std::fflush(stderr);
}
