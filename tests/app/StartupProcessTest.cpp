#include "support/NetNamespace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

// The program itself, started as a person would start it, in network namespaces of the
// test's own so that it can open the real BOOTP port. Messages go to standard error
// (TARNWICK_MESSAGES=stderr) instead of boxes nobody would close.
namespace {

class StartupProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        if (!NetNamespace::CanCreate(&whyNot))
            GTEST_SKIP() << "process tests skipped: " << whyNot;
        ASSERT_TRUE(lockDir.isValid());
    }

    std::unique_ptr<QProcess> start(const NetNamespace& ns, const QStringList& args = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARNWICK_MESSAGES", "stderr");
        env.insert("TARNWICK_LOCK_DIR", lockDir.path());
        // The table the window keeps by default is the test's, never the user's.
        env.insert("XDG_DATA_HOME", lockDir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", lockDir.filePath("config"));
        p->setProcessEnvironment(env);
        p->start("ip",
                 QStringList{"netns", "exec", QString::fromStdString(ns.name()), TARNWICK_BINARY} +
                     args);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    // True once the process holds the instance lock (it is listed in /proc/locks).
    bool holdsLock(const QProcess& p, int timeoutMs = 5000) {
        struct stat st {};
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (::stat((lockDir.path() + "/TALVEN BOOTP SERVER.lock").toLocal8Bit(), &st) == 0) {
                QFile locks("/proc/locks");
                if (locks.open(QIODevice::ReadOnly)) {
                    const QString pid = QString::number(p.processId());
                    const QString inode = ":" + QString::number(st.st_ino) + " ";
                    for (const QString& line : QString::fromLatin1(locks.readAll()).split('\n'))
                        if (line.contains(" " + pid + " ") && line.contains(inode))
                            return true;
                }
            }
            QThread::msleep(50);
        }
        return false;
    }

    // True once the process has its BOOTP server socket (UDP port 67, 0x43) open: the window
    // has then loaded its table and is about to show.
    static bool hasServerPort(const QProcess& p, int timeoutMs = 5000) {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            QFile udp(QStringLiteral("/proc/%1/net/udp").arg(p.processId()));
            if (udp.open(QIODevice::ReadOnly) && udp.readAll().contains(":0043 00000000:0000"))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    static QString finish(QProcess& p, int* exitCode) {
        EXPECT_TRUE(p.waitForFinished(10000));
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromLocal8Bit(p.readAllStandardError());
    }

    QTemporaryDir lockDir;
};

TEST_F(StartupProcessTest, SecondInstanceIsRefusedWhileTheFirstRunsAndAfterAKillAllIsWell) {
    NetNamespace ns1("app1"), ns2("app2");
    ASSERT_TRUE(ns1.ok() && ns2.ok());
    auto first = start(ns1);
    ASSERT_TRUE(holdsLock(*first)) << first->readAllStandardError().toStdString();

    auto second = start(ns2);
    int code = -2;
    const QString err = finish(*second, &code);
    EXPECT_EQ(code, 1) << "a refused start is a failure";
    EXPECT_TRUE(err.contains("Orvantic Bootp Server: Double Execution is not allowed."))
        << "the box: " << err.toStdString();
    EXPECT_TRUE(err.contains("tarnwick: Double Execution is not allowed.\n"))
        << "the line: " << err.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running) << "the first instance notices nothing";

    // Killed without any chance to clean up: the next start must still run normally.
    first->kill();
    first->waitForFinished(5000);
    auto third = start(ns2);
    EXPECT_TRUE(holdsLock(*third)) << third->readAllStandardError().toStdString();
    QThread::msleep(300);
    EXPECT_EQ(third->state(), QProcess::Running);
    third->terminate();
    third->waitForFinished(5000);

    // And after an ordinary end, too.
    auto fourth = start(ns1);
    EXPECT_TRUE(holdsLock(*fourth));
    fourth->terminate();
    fourth->waitForFinished(5000);
}

TEST_F(StartupProcessTest, ServerPortHeldByAnotherSocketGivesTheMessageWithItsReasonAndStatusOne) {
    NetNamespace ns("port");
    ASSERT_TRUE(ns.ok());
    std::unique_ptr<PlainUdp> holder;
    {
        NetnsScope in(ns);
        ASSERT_TRUE(in.ok());
        holder = std::make_unique<PlainUdp>(67);
    }
    ASSERT_TRUE(holder->ok());
    auto p = start(ns);
    int code = -2;
    const QString err = finish(*p, &code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains("Tarnwick: Unable to create Bootp server socket Bootp server software "
                             "can not continue. Check your system or network setting "
                             "Address already in use: another DHCP or BOOTP server holds UDP "
                             "port 67\n"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("cannot open UDP port 67: Address already in use"))
        << err.toStdString();
}

// With a display as well as without one, an option nobody knows is told and ends the start.
TEST_F(StartupProcessTest, UnknownOptionIsToldAndEndsWithStatusTwo) {
    NetNamespace ns("bogus");
    ASSERT_TRUE(ns.ok());
    auto p = start(ns, {"--bogus"});
    int code = -2;
    const QString err = finish(*p, &code);
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(err.contains("tarnwick: unknown option 'bogus'")) << err.toStdString();
}

// Something else in the lock file's place: the window and the server say so, with the path,
// and do not run unchecked.
TEST_F(StartupProcessTest, ALockFileThatIsNotAFileStopsTheStartWithItsPath) {
    NetNamespace ns("lockdir");
    ASSERT_TRUE(ns.ok());
    const QString lock = lockDir.filePath("TALVEN BOOTP SERVER.lock");
    ASSERT_TRUE(QDir().mkpath(lock));
    QFile plan(lockDir.filePath("plan.csv"));
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    plan.write("mac,ip,mask,gateway\n");
    plan.close();
    for (const QStringList& args :
         {QStringList{}, QStringList{"--headless", "--bindings", plan.fileName()}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        auto p = start(ns, args);
        int code = -2;
        const QString err = finish(*p, &code);
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(err.contains(
            "tarnwick: Cannot check that no other Tarnwick runs on this host: " + lock +
            " is a directory, not a regular file\n"))
            << err.toStdString();
    }
}

// --device-timeout is the window's: it opens the window as if it were not there.
TEST_F(StartupProcessTest, DeviceTimeoutOpensTheWindow) {
    NetNamespace ns("devtime");
    ASSERT_TRUE(ns.ok());
    auto p = start(ns, {"--device-timeout", "200"});
    ASSERT_TRUE(hasServerPort(*p)) << p->readAllStandardError().toStdString();
    ASSERT_EQ(p->state(), QProcess::Running);
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_TRUE(p->readAllStandardOutput().isEmpty()) << "no request lines: not the server";
}

// tarnwick --bindings FILE opens the window with FILE as the table it keeps. Loading it
// writes nothing; a file it cannot read is named to the operator and left as it is.
TEST_F(StartupProcessTest, WindowLoadsTheTableNamedByBindingsAndLeavesTheFileAsItIs) {
    NetNamespace ns("store");
    ASSERT_TRUE(ns.ok());
    QTemporaryDir tableDir;
    ASSERT_TRUE(tableDir.isValid());
    const struct {
        const char* name;
        QByteArray content;
        const char* message; // expected on standard error; nullptr for none
        const char* quoted;  // how the message quotes the file, when it does
    } cases[] = {
        {"a saved table",
         "mac,ip,mask,gateway,transaction_id\r\n"
         "00-1A-2B-3C-4D-5E,192.168.0.20,255.255.255.0,192.168.0.1,1144201745\r\n",
         nullptr, nullptr},
        {"not a bindings file", "name;address\r\nplc-1;10.0.0.1\r\n", "could not be read whole",
         nullptr},
        // A cell that would clear the terminal the message is printed on.
        {"a row that clears the screen", "mac,ip,mask,gateway\r\n\x1b[2J\x1b[H,10.0.0.1,,\r\n",
         "could not be read whole", "line 2: MAC \"\\x1B[2J\\x1B[H\" is in no known form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tableDir.filePath(QString::fromLatin1(c.name) + ".csv");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        const QFileInfo before(path);
        auto p = start(ns, {"--bindings", path});
        ASSERT_TRUE(hasServerPort(*p)) << p->readAllStandardError().toStdString();
        // A message comes once the window has read the file; a slow machine (a sanitizer
        // build under load) takes its time. With none expected, a turn or two of the loop.
        QByteArray early;
        QElapsedTimer waited;
        waited.start();
        do {
            p->waitForReadyRead(100);
            early += p->readAllStandardError();
        } while (c.message && !early.contains(c.message) && waited.elapsed() < 15000);
        if (!c.message)
            QThread::msleep(300);
        ASSERT_EQ(p->state(), QProcess::Running);
        p->terminate();
        ASSERT_TRUE(p->waitForFinished(10000));
        const QString err = QString::fromLocal8Bit(early + p->readAllStandardError());
        if (c.message)
            EXPECT_TRUE(err.contains(c.message) && err.contains(path)) << err.toStdString();
        else
            EXPECT_FALSE(err.contains("device table")) << err.toStdString();
        if (c.quoted) {
            EXPECT_TRUE(err.contains(c.quoted)) << err.toStdString();
        }
        EXPECT_FALSE(err.contains(QChar(0x1B))) << err.toStdString();

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.content);
        EXPECT_EQ(QFileInfo(path).lastModified(), before.lastModified());
        EXPECT_EQ(QDir(tableDir.path()).entryList(QDir::Files | QDir::Hidden).filter(c.name),
                  QStringList{QString::fromLatin1(c.name) + ".csv"})
            << "nothing written beside it";
        EXPECT_FALSE(QFileInfo::exists(lockDir.filePath("data/tarnwick/bindings.csv")))
            << "the default table is not the one kept";
    }
}

} // namespace
