#pragma once

#include <string>

// Makes sure that only one Tarnwick runs on the host. The marker is an advisory lock on a
// file named after the guard: the kernel drops the lock with the process however it ends,
// even by SIGKILL, so a leftover file never blocks the next start.
//
// The folder is shared with every user, so anyone may have put something in the lock file's
// place. Only a regular file is taken; a link, a folder, a FIFO or a file this user may not
// open makes the check fail with the reason, and the program does not run unchecked. The
// check never waits.
class CSingleInstanceGuard {
public:
    // The lock file lives in DefaultDirectory().
    explicit CSingleInstanceGuard(const std::string& name);
    // The lock file lives in directory (tests put it in a folder of their own).
    CSingleInstanceGuard(const std::string& name, const std::string& directory);
    ~CSingleInstanceGuard();
    CSingleInstanceGuard(const CSingleInstanceGuard&) = delete;
    CSingleInstanceGuard& operator=(const CSingleInstanceGuard&) = delete;

    // TARNWICK_LOCK_DIR when it is set (tests run side by side without seeing each other; a
    // start with raised privileges has forgotten it); else /run/lock when it is the shared,
    // sticky folder every user may write to, else /tmp.
    // The choice depends on the system alone, never on who asks, so every instance of every
    // user looks at the same file.
    static std::string DefaultDirectory();

    // True when another process holds the marker.
    bool AnotherInstanceRuns() const { return m_bOtherRuns; }
    // True when the marker could neither be taken nor checked; Problem() then says why,
    // naming the file.
    bool Failed() const { return !m_strProblem.empty(); }
    const std::string& Problem() const { return m_strProblem; }
    const std::string& path() const { return m_strPath; }

private:
    void Take();

    std::string m_strPath;
    std::string m_strProblem;
    int m_fd = -1;
    bool m_bOtherRuns = false;
};
