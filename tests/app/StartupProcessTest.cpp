#include "support/NetNamespace.h"

#include <QFile>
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

    std::unique_ptr<QProcess> start(const NetNamespace& ns) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARNWICK_MESSAGES", "stderr");
        env.insert("TARNWICK_LOCK_DIR", lockDir.path());
        p->setProcessEnvironment(env);
        p->start("ip", {"netns", "exec", QString::fromStdString(ns.name()), TARNWICK_BINARY});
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
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(err.contains("Orvantic Bootp Server: Double Execution is not allowed."))
        << err.toStdString();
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

TEST_F(StartupProcessTest, ServerPortHeldByAnotherSocketGivesTheMessageAndStatusZero) {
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
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(err.contains("Tarnwick: Unable to create Bootp server socket Bootp server software "
                             "can not continue. Check your system or network setting"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("cannot open UDP port 67: ")) << err.toStdString();
}

} // namespace
