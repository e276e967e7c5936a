#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool fail(QString* errorText, int error) {
    if (errorText)
        *errorText = systemError(error);
    return false;
}

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC; // a regular file takes nothing only when it cannot grow
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The folder's entry for the new name is on the disk too, not just the file's bytes. Some
// file systems cannot sync a folder; the rename has happened either way.
void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Where the bytes finally go: through a symbolic link to the file it names.
QString finalPath(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString target = info.symLinkTarget();
    return target.isEmpty() ? path : target;
}

} // namespace

bool AtomicFile::Write(const QString& path, QByteArrayView data, QString* errorText) {
    const QString target = finalPath(path);
    const QFileInfo info(target);
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray temporary;
    int fd = -1;
    // A new file gets what the user's umask gives any new file.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = QFile::encodeName(
            QStringLiteral("%1/.%2.%3")
                .arg(info.absolutePath(), info.fileName(),
                     QString::number(QRandomGenerator::global()->generate(), 36)));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(errorText, errno);
    }
    if (fd < 0)
        return fail(errorText, EEXIST);

    int error = 0;
    // The new file keeps the old one's permissions.
    if (struct stat old{}; ::stat(targetName.constData(), &old) == 0 &&
                           ::fchmod(fd, old.st_mode & 07777) != 0 && errno != EPERM)
        error = errno;
    if (!error && !writeAll(fd, data.data(), data.size()))
        error = errno;
    // A delayed allocation or a network file system may report the full disk only here.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (!error && ::rename(temporary.constData(), targetName.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.constData());
        return fail(errorText, error);
    }
    syncFolder(folder);
    return true;
}
