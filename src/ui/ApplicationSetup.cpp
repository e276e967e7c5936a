#include "ApplicationSetup.h"

#include "ui/Pictures.h"

#include <QApplication>

void ConfigureApplication() {
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral("1.000"));
    QApplication::setWindowIcon(pictures::ApplicationIcon());
}
