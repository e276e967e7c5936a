#include "CSingleInstanceGuard.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string lockDirectory() {
    if (const char* dir = std::getenv("TARNWICK_LOCK_DIR"); dir && *dir)
        return dir;
    if (::access("/run/lock", W_OK | X_OK) == 0)
        return "/run/lock";
    return "/tmp";
}

} // namespace

CSingleInstanceGuard::CSingleInstanceGuard(const std::string& name)
    : m_strPath(lockDirectory() + "/" + name + ".lock") {
    // O_NOFOLLOW: the folder is shared with every user, so a planted link must not make us
    // create or lock some other file.
    const int flags = O_CLOEXEC | O_NOFOLLOW;
    m_fd = ::open(m_strPath.c_str(), O_RDWR | O_CREAT | flags, 0644);
    if (m_fd < 0 && errno == EACCES)
        m_fd = ::open(m_strPath.c_str(), O_RDONLY | flags); // another user's file: a lock
                                                            // needs no write access
    if (m_fd < 0)
        return;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_bOtherRuns = errno == EWOULDBLOCK;
        ::close(m_fd);
        m_fd = -1;
    }
}

CSingleInstanceGuard::~CSingleInstanceGuard() {
    if (m_fd >= 0)
        ::close(m_fd);
}
