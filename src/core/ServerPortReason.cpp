/*
 * Turns the errno value of a failed port opening into a line of advice, quoting the program's path
 * for the shell where needed.
 */
#include "ServerPortReason.h"

#include <QRegularExpression>

#include <cerrno>

namespace {
// The program's path as it can be pasted into a shell.
QString shellWord(const QString& path) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+@%:=-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    // Nothing can be escaped inside single quotes, so each quote in the path closes the string,
    // adds an escaped quote and opens it again: /opt/it's becomes '/opt/it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
} // namespace

namespace serverportreason {

QString Line(int systemError, const QString& systemText, quint16 port, const QString& program) {
    switch (systemError) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Permission denied: run scripts/run, or sudo setcap "
                              "cap_net_bind_service=+ep %1")
            .arg(shellWord(program));
    case EADDRINUSE:
        return QStringLiteral("Address already in use: another DHCP or BOOTP server holds UDP "
                              "port %1")
            .arg(port);
    default:
        return systemText;
    }
}

} // namespace serverportreason
