#include "ApplicationSetup.h"

#include "ui/Pictures.h"

#include <QApplication>

void ConfigureApplication() {
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral("1.000"));
    QApplication::setWindowIcon(pictures::ApplicationIcon());
    // The desktop entry the package installs: a desktop matches the window to its menu entry
    // and icon by this name (the Wayland app id).
    QApplication::setDesktopFileName(QStringLiteral("org.tarnwick.Tarnwick"));
}
