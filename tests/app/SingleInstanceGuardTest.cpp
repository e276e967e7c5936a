#include "app/CSingleInstanceGuard.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

// The single-instance lock in a shared folder where any user may have put anything in its
// place. Each check runs as a user who owns none of the test's files, in a child process, so
// that a check that hangs is seen as one.
namespace {

const std::string kName = "TALVEN BOOTP SERVER";

// As root the checking user is nobody and the files belong to a third user; without root
// the checker is the test's own user, and a file it must not open has no permissions at all.
constexpr uid_t kOwner = 65533;

uid_t nobody() {
    const passwd* pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

struct Outcome {
    enum class State { Sole, OtherRuns, Failed, Hung, NoChild };
    State state = State::NoChild;
    std::string problem;
};

// Makes the guard for kName in directory in a child process as the checking user, with the
// umask 077, and waits for its answer at most timeoutMs.
Outcome checkAsAnotherUser(const std::string& directory, int timeoutMs = 5000) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0) {
            const uid_t id = nobody();
            if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 ||
                ::setresuid(id, id, id) != 0)
                ::_exit(3);
        }
        ::umask(077);
        const CSingleInstanceGuard guard(kName, directory);
        const std::string answer = guard.Failed()                ? "F" + guard.Problem()
                                   : guard.AnotherInstanceRuns() ? std::string("O")
                                                                 : std::string("S");
        if (::write(pipeFds[1], answer.data(), answer.size()) < 0)
            ::_exit(4);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    bool ended = false;
    for (int waited = 0; waited < timeoutMs && !ended; waited += 50) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            answer.append(buffer, std::size_t(n));
        else
            ended = true;
    }
    ::close(pipeFds[0]);
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!ended)
        return {Outcome::State::Hung, {}};
    if (answer.empty())
        return {Outcome::State::NoChild, "the child ended with status " + std::to_string(status)};
    if (answer[0] == 'F')
        return {Outcome::State::Failed, answer.substr(1)};
    return {answer[0] == 'O' ? Outcome::State::OtherRuns : Outcome::State::Sole, {}};
}

// Gives path to the third user (as root), or takes every permission away (without root).
void makeForeign(const std::string& path, mode_t rootMode) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(path.c_str(), kOwner, kOwner), 0);
        ASSERT_EQ(::chmod(path.c_str(), rootMode), 0);
    } else {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    }
}

TEST(SingleInstanceGuard, OnlyAPlainFileTheUserMayOpenIsTakenAndAnythingElseFailsAtOnce) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(base.path().toLocal8Bit().constData(), 0755), 0);
    using State = Outcome::State;
    const struct {
        const char* name;
        std::function<void(const std::string& lock)> plant; // puts it in the lock's place
        mode_t folderMode;
        State state;
        const char* problem; // after the lock's path
    } cases[] = {
        {"nothing there yet", [](const std::string&) {}, 01777, State::Sole, nullptr},
        {"another user's plain file",
         [](const std::string& lock) {
             const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT, 0644);
             ASSERT_GE(fd, 0);
             ::close(fd);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(lock.c_str(), kOwner, kOwner), 0);
             }
         },
         01777, State::Sole, nullptr},
        {"a FIFO",
         [](const std::string& lock) {
             ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(lock.c_str(), kOwner, kOwner), 0);
             }
         },
         01777, State::Failed, " is a FIFO, not a regular file"},
        {"another user's file only its owner may open",
         [](const std::string& lock) {
             const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT, 0600);
             ASSERT_GE(fd, 0);
             ::close(fd);
             makeForeign(lock, 0600);
         },
         01777, State::Failed, ": Permission denied"},
        {"a symbolic link", // the fifth: its target is looked at below
         [](const std::string& lock) {
             ASSERT_EQ(::symlink((lock + ".elsewhere").c_str(), lock.c_str()), 0);
         },
         01777, State::Failed, " is a symbolic link, not a regular file"},
        {"a directory", [](const std::string& lock) { ASSERT_EQ(::mkdir(lock.c_str(), 0777), 0); },
         01777, State::Failed, " is a directory, not a regular file"},
        {"a folder the user may not write to", [](const std::string&) {}, 0555, State::Failed,
         ": Permission denied"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = base.path().toStdString() + "/" + std::to_string(++n);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string lock = folder + "/" + kName + ".lock";
        c.plant(lock);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

        const Outcome outcome = checkAsAnotherUser(folder);
        ASSERT_NE(outcome.state, State::NoChild) << outcome.problem;
        EXPECT_NE(outcome.state, State::Hung) << "the check never came back";
        EXPECT_EQ(outcome.state, c.state) << outcome.problem;
        if (c.problem) {
            EXPECT_EQ(outcome.problem, lock + c.problem);
        }
    }

    // The link's target was neither made nor locked.
    struct stat target {};
    EXPECT_NE(
        ::lstat((base.path().toStdString() + "/5/" + kName + ".lock.elsewhere").c_str(), &target),
        0);

    // The file the first user made lets every later user in, whatever the first one's umask.
    struct stat st {};
    const std::string made = base.path().toStdString() + "/1/" + kName + ".lock";
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(SingleInstanceGuard, AHeldLockTurnsTheNextAwayUntilItsHolderIsGone) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(::chmod(folder.path().toLocal8Bit().constData(), 01777), 0);
    const std::string dir = folder.path().toStdString();
    {
        const CSingleInstanceGuard first(kName, dir);
        ASSERT_FALSE(first.Failed()) << first.Problem();
        ASSERT_FALSE(first.AnotherInstanceRuns());
        const CSingleInstanceGuard second(kName, dir);
        EXPECT_TRUE(second.AnotherInstanceRuns());
        EXPECT_FALSE(second.Failed());
        const Outcome other = checkAsAnotherUser(dir);
        EXPECT_EQ(other.state, Outcome::State::OtherRuns) << other.problem;
    }
    const CSingleInstanceGuard third(kName, dir);
    EXPECT_FALSE(third.AnotherInstanceRuns());
    EXPECT_FALSE(third.Failed()) << third.Problem();
}

} // namespace
