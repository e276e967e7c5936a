// Draws the program's picture into the desktop's icon theme: one PNG per size, at
// OUTDIR/hicolor/NxN/apps/NAME.png, for the package and the desktop entry.
// Usage: QT_QPA_PLATFORM=offscreen tarnwick-icons OUTDIR NAME SIZE...
#include "ui/Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: tarnwick-icons OUTDIR NAME SIZE...\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QByteArray(argv[i]).toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            std::fprintf(stderr, "tarnwick-icons: size '%s' is not 16 to 1024\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(outDir).arg(size);
        const QString path = QStringLiteral("%1/%2.png").arg(folder, name);
        // A pixmap drawn for a screen may carry a device pixel ratio; the file holds pixels.
        QImage image = pictures::ApplicationPicture(size).toImage();
        image.setDevicePixelRatio(1.0);
        if (!QDir().mkpath(folder) || image.size() != QSize(size, size) ||
            !image.save(path, "PNG")) {
            std::fprintf(stderr, "tarnwick-icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
