#include <QObject>
#include <QtPlugin>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// A platform theme plugin as far as Qt's plugin loader can tell (its interface and key), and
// nothing more: the moment a process loads it, it appends that process's /proc status (its
// capabilities included) to the file TARNWICK_TEST_PLUGIN_MARKER names. Qt then finds no
// theme in it and goes on without it. The privilege tests name its folder in Qt's
// plugin-path variables and pick it with QT_QPA_PLATFORMTHEME=tarnwick-marker.
namespace {

__attribute__((constructor)) void noteTheLoad() {
    const char* marker = std::getenv("TARNWICK_TEST_PLUGIN_MARKER");
    if (!marker || !*marker)
        return;
    const int out = ::open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (out < 0)
        return;
    char status[8192];
    const int in = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t n = in >= 0 ? ::read(in, status, sizeof status) : 0;
    if (in >= 0)
        ::close(in);
    if (n > 0 && ::write(out, status, std::size_t(n)) < 0)
        std::abort();
    ::close(out);
}

} // namespace

class MarkerThemePlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE
                          "MarkerThemePlugin.json")
};

#include "MarkerThemePlugin.moc"
