#include "Privileges.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Qt's variables that name folders to load plugins from, or that pick plugins to load from
// them, and the one that names a folder of fonts to parse.
constexpr const char* kCodePathVariables[] = {
    "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_QPA_GENERIC_PLUGINS",
    "QT_QPA_FONTDIR",
};

bool fail(std::string* why, const char* what) {
    if (why)
        *why = std::string(what) + ": " + std::strerror(errno);
    return false;
}

// The kernel's capability sets of this process; false when they cannot be read or written.
bool capabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3], bool write) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(write ? SYS_capset : SYS_capget, &header, data) == 0;
}

} // namespace

namespace privileges {

bool Raised() {
    return ::getauxval(AT_SECURE) != 0;
}

void ForgetCodePaths() {
    for (const char* name : kCodePathVariables)
        ::unsetenv(name);
}

void ForgetLockFolder() {
    ::unsetenv("TARNWICK_LOCK_DIR");
}

bool DropAll(std::string* why) {
    // The bounding set first, while CAP_SETPCAP may still be held: then no program this one
    // might start can be given a capability again. Without CAP_SETPCAP this fails, and the
    // bounding set is the system's business.
    for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);

    gid_t rgid = 0, egid = 0, sgid = 0;
    uid_t ruid = 0, euid = 0, suid = 0;
    if (::getresgid(&rgid, &egid, &sgid) != 0 || ::getresuid(&ruid, &euid, &suid) != 0)
        return fail(why, "cannot read the process's identity");
    if ((egid != rgid || sgid != rgid) && ::setresgid(rgid, rgid, rgid) != 0)
        return fail(why, "cannot give up the set-group-ID identity");
    if ((euid != ruid || suid != ruid) && ::setresuid(ruid, ruid, ruid) != 0)
        return fail(why, "cannot give up the set-user-ID identity");

    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return fail(why, "cannot clear the ambient capabilities");
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (!capabilities(none, true))
        return fail(why, "cannot clear the capabilities");

    __user_cap_data_struct now[_LINUX_CAPABILITY_U32S_3] = {};
    if (!capabilities(now, false))
        return fail(why, "cannot read the capabilities");
    for (const __user_cap_data_struct& part : now)
        if (part.effective || part.permitted || part.inheritable) {
            if (why)
                *why = "a capability is still held after giving them up";
            return false;
        }
    return true;
}

} // namespace privileges
