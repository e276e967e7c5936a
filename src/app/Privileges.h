#pragma once

#include <string>

// A program given more than its user's own rights (the file capability that opens the server
// port, a set-ID bit, or a start as root) uses them to open the server port and then gives
// them all up, before it loads anything its caller could point it at: no Qt plugin, style or
// font is ever read with a privilege the caller does not have.
namespace privileges {

// True when the system started this program with raised privileges (the kernel's AT_SECURE:
// a file capability or a set-user-ID or set-group-ID bit).
bool Raised();

// Removes the environment variables that make Qt load code (or parse fonts) from a folder of
// the caller's choosing. Called first thing when Raised(); harmless otherwise.
void ForgetCodePaths();

// Removes TARNWICK_LOCK_DIR, so that the single-instance lock is taken in the system's shared
// folder, where every start of every user looks: a program given a privilege for all users
// takes no folder from its caller, and its caller cannot step around the rule that one
// Tarnwick runs on the host. Called first thing when Raised().
void ForgetLockFolder();

// Gives up every privilege: the bounding set where that is allowed (it takes CAP_SETPCAP,
// which only a start as root has), the effective, permitted, inheritable and ambient
// capabilities, and a set-user-ID or set-group-ID identity. False, with why, when any of it
// is still held afterwards.
bool DropAll(std::string* why);

} // namespace privileges
