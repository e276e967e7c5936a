#pragma once

#include <string>

// Makes sure that only one Tarnwick runs on the host. The marker is an advisory lock on a
// file named after the guard: the kernel drops the lock with the process however it ends,
// even by SIGKILL, so a leftover file never blocks the next start.
class CSingleInstanceGuard {
public:
    // The lock file lives in /run/lock (or /tmp); TARNWICK_LOCK_DIR overrides that, which
    // lets tests run side by side without seeing each other.
    explicit CSingleInstanceGuard(const std::string& name);
    ~CSingleInstanceGuard();
    CSingleInstanceGuard(const CSingleInstanceGuard&) = delete;
    CSingleInstanceGuard& operator=(const CSingleInstanceGuard&) = delete;

    // True when another process holds the marker. When the marker cannot be made at all,
    // this process goes on as if it were the only one.
    bool AnotherInstanceRuns() const { return m_bOtherRuns; }
    const std::string& path() const { return m_strPath; }

private:
    std::string m_strPath;
    int m_fd = -1;
    bool m_bOtherRuns = false;
};
