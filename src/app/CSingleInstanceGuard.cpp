#include "CSingleInstanceGuard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string systemText(int error) {
    return std::strerror(error);
}

// What stands in the lock file's place when it is not a regular file.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

} // namespace

std::string CSingleInstanceGuard::DefaultDirectory() {
    if (const char* dir = std::getenv("TARNWICK_LOCK_DIR"); dir && *dir)
        return dir;
    struct stat st {};
    if (::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWOTH) &&
        (st.st_mode & S_ISVTX))
        return "/run/lock";
    return "/tmp";
}

CSingleInstanceGuard::CSingleInstanceGuard(const std::string& name)
    : CSingleInstanceGuard(name, DefaultDirectory()) {}

CSingleInstanceGuard::CSingleInstanceGuard(const std::string& name, const std::string& directory)
    : m_strPath(directory + "/" + name + ".lock") {
    Take();
}

CSingleInstanceGuard::~CSingleInstanceGuard() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void CSingleInstanceGuard::Take() {
    // O_NOFOLLOW: a planted link must not make us create or lock some other file.
    // O_NONBLOCK: opening a FIFO must not wait for a writer that never comes.
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    m_fd = ::open(m_strPath.c_str(), O_RDWR | O_CREAT | flags, 0644);
    int error = errno;
    if (m_fd < 0 && error == EACCES) {
        // Another user's file: a lock needs no write access.
        m_fd = ::open(m_strPath.c_str(), O_RDONLY | flags);
        // A file that is not there could not be made: that is the reason to tell.
        if (m_fd < 0 && errno != ENOENT)
            error = errno;
    }
    if (m_fd < 0) {
        struct stat st {};
        if (::lstat(m_strPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            m_strProblem = m_strPath + " is " + kindOf(st.st_mode) + ", not a regular file";
        else
            m_strProblem = m_strPath + ": " + systemText(error);
        return;
    }

    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        m_strProblem = m_strPath + ": " + systemText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        m_strProblem = m_strPath + " is " + kindOf(st.st_mode) + ", not a regular file";
    } else {
        // Every user must be able to open the file this one made, whatever its umask.
        if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0644)
            ::fchmod(m_fd, 0644);
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return;
        if (errno == EWOULDBLOCK)
            m_bOtherRuns = true;
        else
            m_strProblem = m_strPath + ": cannot lock: " + systemText(errno);
    }
    ::close(m_fd);
    m_fd = -1;
}
