#include "support/NetNamespace.h"
#include "support/NetnsPair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

// The program as an ordinary user starts it with the one capability scripts/run grants:
// a copy of the binary with cap_net_bind_service, run as a user of the test's own in network
// namespaces of the test's own. Once up, it must hold no capability at all and must not have
// loaded a plugin from a folder the user named. Making users, file capabilities and
// namespaces needs root; without it the tests are skipped with the reason.
//
// Each start sees a /run/lock of its own (a tmpfs in the mount namespace `ip netns exec`
// makes), so that a start that takes the system's lock folder never meets another test's.
namespace {

using Bytes = std::vector<std::uint8_t>;

const char kProbeUser[] = "tarnwick-probe";
const char kNoCapability[] = "0000000000000000";

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The throwaway system user the program runs as; made when it is not there yet.
const passwd* probeUser() {
    if (const passwd* pw = ::getpwnam(kProbeUser))
        return pw;
    run("useradd", {"--system", "--user-group", "--no-create-home", "--shell", "/usr/sbin/nologin",
                    kProbeUser});
    return ::getpwnam(kProbeUser); // another test program may have made it meanwhile
}

// One line of /proc/PID/status, such as CapEff, without its name.
QString statusField(qint64 pid, const QString& name) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("<no process>");
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name.toLatin1() + ':'))
            return QString::fromLatin1(line.mid(name.size() + 1)).trimmed();
    return QStringLiteral("<no %1>").arg(name);
}

QString maps(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// True once the process holds UDP port 67 (0x43) in its namespace.
bool holdsServerPort(qint64 pid) {
    QFile udp(QStringLiteral("/proc/%1/net/udp").arg(pid));
    return udp.open(QIODevice::ReadOnly) && udp.readAll().contains(":0043 00000000:0000");
}

Bytes request(const Bytes& mac) {
    Bytes d(300, 0);
    d[0] = 1;
    d[1] = 1;
    d[2] = 6;
    d[4] = 0x42;
    std::copy(mac.begin(), mac.end(), d.begin() + 28);
    return d;
}

class PrivilegeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        if (!NetNamespace::CanCreate(&whyNot))
            GTEST_SKIP() << "privilege tests skipped: " << whyNot;
        for (const char* tool : {"setcap", "setpriv", "useradd"})
            if (!run("sh", {"-c", QStringLiteral("command -v %1").arg(tool)}))
                GTEST_SKIP() << "privilege tests skipped: " << tool << " is not installed";
        const passwd* user = probeUser();
        ASSERT_NE(user, nullptr) << "cannot make the user " << kProbeUser;
        uid = user->pw_uid;
        gid = user->pw_gid;

        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(QFile::setPermissions(
            work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                             QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
        // The program twice: with the capability scripts/run grants, and without.
        capable = place("bin", TARNWICK_BINARY);
        plain = place("plain", TARNWICK_BINARY);
        ASSERT_TRUE(run("setcap", {"cap_net_bind_service=+ep", capable}));
        // The marker plugin where each of Qt's plugin-path variables would find it.
        pluginRoot = work.filePath("plugins");
        place("plugins/platformthemes", TARNWICK_MARKER_PLUGIN);
        platformPlugins = QFileInfo(place("platforms", TARNWICK_MARKER_PLUGIN)).path();
        // A folder every user may write to, as /run/lock and /tmp are.
        shared = work.filePath("shared");
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chmod(shared.toLocal8Bit().constData(), 01777), 0);
        marker = shared + "/marker";
    }

    // Copies file into the folder sub of the work folder, readable and runnable by all.
    QString place(const QString& sub, const QString& file) {
        const QString dir = work.filePath(sub);
        EXPECT_TRUE(QDir().mkpath(dir));
        const QString to = dir + "/" + QFileInfo(file).fileName();
        EXPECT_TRUE(QFile::copy(file, to));
        EXPECT_EQ(::chmod(to.toLocal8Bit().constData(), 0755), 0);
        for (QString up = dir; up.startsWith(work.path()) && up != work.path();
             up = QFileInfo(up).path())
            EXPECT_EQ(::chmod(up.toLocal8Bit().constData(), 0755), 0);
        return to;
    }

    // Starts binary in ns, as the probe user unless asRoot, with extra in its environment.
    std::unique_ptr<QProcess> start(const NetNamespace& ns, const QString& binary,
                                    const QStringList& args, bool asRoot = false,
                                    const QProcessEnvironment& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_PLUGIN_PATH",
                                 "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_PLATFORMTHEME"})
            env.remove(name);
        env.insert("TARNWICK_MESSAGES", "stderr");
        env.insert("TARNWICK_LOCK_DIR", shared);
        env.insert("TARNWICK_TEST_PLUGIN_MARKER", marker);
        env.insert("HOME", shared);
        env.insert("XDG_DATA_HOME", shared + "/data");
        env.insert("XDG_CONFIG_HOME", shared + "/config");
        // A process started through a file capability cannot be traced, so a sanitizer's
        // leak check at its end could not run.
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        for (const QString& name : extra.keys())
            env.insert(name, extra.value(name));
        QStringList command{
            "netns", "exec", QString::fromStdString(ns.name()),
            "sh",    "-c",   "mount -t tmpfs -o mode=1777 tarnwick-lock /run/lock && exec \"$@\"",
            "sh"};
        if (!asRoot)
            command << "setpriv" << QStringLiteral("--reuid=%1").arg(uid)
                    << QStringLiteral("--regid=%1").arg(gid) << "--clear-groups"
                    << "--";
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start("ip", command + QStringList{binary} + args);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    static int finish(QProcess& p) {
        EXPECT_TRUE(p.waitForFinished(10000));
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The capability sets that must all be empty once the program is up.
    static void expectNoCapability(qint64 pid, bool boundingToo) {
        QStringList sets{"CapInh", "CapPrm", "CapEff", "CapAmb"};
        if (boundingToo)
            sets << "CapBnd";
        for (const QString& set : sets)
            EXPECT_EQ(statusField(pid, set).toStdString(), kNoCapability) << set.toStdString();
    }

    QString markerText() const {
        QFile f(marker);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    uid_t uid = 0;
    gid_t gid = 0;
    QTemporaryDir work;
    QString capable, plain, pluginRoot, platformPlugins, shared, marker;
};

TEST_F(PrivilegeTest, HeadlessServerKeepsNoCapabilityAndStillAnswersABoundDevice) {
    const NetnsPair net({"prvsrv", "prs0", "10.78.0.1/24"}, {"prvdev", "prd0"});
    ASSERT_TRUE(net.ok()) << net.error();
    const NetNamespace &server = net.host(), &device = net.device();
    std::unique_ptr<PlainUdp> port;
    {
        NetnsScope in(device);
        ASSERT_TRUE(in.ok());
        port = std::make_unique<PlainUdp>(68, "prd0");
    }
    ASSERT_TRUE(port->ok());
    const QString plan = shared + "/plan.csv";
    {
        QFile f(plan);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mac,ip,mask,gateway\n02-54-57-00-00-01,10.78.0.20,255.255.255.0,\n");
    }
    ASSERT_EQ(::chmod(plan.toLocal8Bit().constData(), 0644), 0);

    const struct {
        const char* name;
        QString binary;
        bool asRoot;
    } cases[] = {
        {"a user, through the file capability", capable, false},
        {"root, who can give up the bounding set as well", plain, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = start(server, c.binary, {"--headless", "--bindings", plan}, c.asRoot);
        QString err;
        for (int waited = 0; waited < 10000 && !err.contains("answering requests"); waited += 50) {
            p->waitForReadyRead(50);
            err += QString::fromLocal8Bit(p->readAllStandardError());
            if (p->state() == QProcess::NotRunning)
                break;
        }
        ASSERT_TRUE(err.contains("answering requests on UDP port 67")) << err.toStdString();
        expectNoCapability(p->processId(), c.asRoot);

        const Bytes bound = request({0x02, 0x54, 0x57, 0, 0, 1});
        ASSERT_TRUE(port->SendTo("255.255.255.255", 67, bound.data(), bound.size()));
        std::uint8_t r[1500];
        ASSERT_EQ(port->ReceiveWithEvents(r, sizeof r, 3000), 300)
            << "the bound device got no reply";
        EXPECT_EQ(Bytes(r + 16, r + 20), Bytes({10, 78, 0, 20}));

        ASSERT_EQ(::kill(p->processId(), SIGTERM), 0);
        EXPECT_EQ(finish(*p), 0);
    }
}

// Qt honours its plugin-path variables; a program started through a file capability must
// not, and must have given the capability up before Qt could load anything anyway. The
// plugin is picked by its key with QT_QPA_PLATFORMTHEME, a name that is looked up only in
// the folders Qt trusts.
TEST_F(PrivilegeTest, WindowStartedThroughTheCapabilityLoadsNoPluginTheCallerNames) {
    NetNamespace ns("prvwin");
    ASSERT_TRUE(ns.ok());
    const struct {
        const char* variable;
        QString folder;
    } cases[] = {
        {"QT_PLUGIN_PATH", pluginRoot},
        {"QT_QPA_PLATFORM_PLUGIN_PATH", platformPlugins},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        QProcessEnvironment env;
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QPA_PLATFORMTHEME", "tarnwick-marker");
        env.insert(c.variable, c.folder);

        // The copy without the capability is the user's own program: it loads the plugin
        // (which shows the marker works), and it cannot open the server port.
        QFile::remove(marker);
        auto own = start(ns, plain, {}, false, env);
        EXPECT_EQ(finish(*own), 1) << own->readAllStandardError().toStdString();
        EXPECT_TRUE(markerText().contains("CapEff:")) << "the plugin was not loaded at all";

        QFile::remove(marker);
        auto p = start(ns, capable, {}, false, env);
        bool up = false;
        for (int waited = 0; waited < 10000 && !up && p->state() == QProcess::Running;
             waited += 50) {
            up = holdsServerPort(p->processId()) &&
                 maps(p->processId()).contains("libqoffscreen.so");
            QThread::msleep(50);
        }
        ASSERT_TRUE(up) << p->readAllStandardError().toStdString();
        QThread::msleep(500); // the window is built and shown
        ASSERT_EQ(p->state(), QProcess::Running) << p->readAllStandardError().toStdString();
        expectNoCapability(p->processId(), false);
        EXPECT_EQ(markerText().toStdString(), "") << "the plugin was loaded";
        EXPECT_FALSE(maps(p->processId()).contains(QFileInfo(TARNWICK_MARKER_PLUGIN).fileName()))
            << "the plugin is mapped";
        p->terminate();
        EXPECT_TRUE(p->waitForFinished(10000));
    }
}

// Qt reads -platformpluginpath and -plugin for itself, wherever they stand. Started through
// the capability the program refuses them before Qt exists, window or not; the user's own
// copy shows that Qt would load the plugin from the folder named.
TEST_F(PrivilegeTest, ArgumentsThatNameCodeToLoadAreRefusedThroughTheCapability) {
    NetNamespace ns("prvarg");
    ASSERT_TRUE(ns.ok());
    const QString plan = shared + "/plan.csv";
    {
        QFile f(plan);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mac,ip,mask,gateway\n");
    }
    ASSERT_EQ(::chmod(plan.toLocal8Bit().constData(), 0644), 0);
    const struct {
        QStringList args;
        const char* refused;
        bool loadsWithoutTheCapability; // the marker shows that Qt acts on the argument
    } cases[] = {
        {{"-platformpluginpath", platformPlugins}, "-platformpluginpath", true},
        {{"--platformpluginpath", platformPlugins}, "--platformpluginpath", true},
        {{"--bindings", plan, "-platformpluginpath", platformPlugins}, "-platformpluginpath", true},
        {{"-plugin", "tarnwick-marker"}, "-plugin", false},
        {{"--headless", "--bindings", plan, "--plugin", "evdevtouch"}, "--plugin", false},
        {{"-qmljsdebugger=port:3768"}, "-qmljsdebugger=port:3768", false},
    };
    QProcessEnvironment env;
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QPA_PLATFORMTHEME", "tarnwick-marker");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        if (c.loadsWithoutTheCapability) {
            QFile::remove(marker);
            auto own = start(ns, plain, c.args, false, env);
            EXPECT_EQ(finish(*own), 1) << own->readAllStandardError().toStdString();
            EXPECT_TRUE(markerText().contains("CapEff:")) << "the plugin was not loaded at all";
        }

        QFile::remove(marker);
        auto p = start(ns, capable, c.args, false, env);
        const int status = finish(*p);
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        EXPECT_EQ(status, 2);
        const QString err = QString::fromLocal8Bit(p->readAllStandardError());
        EXPECT_TRUE(err.startsWith(QStringLiteral("tarnwick: %1 is refused: started with raised "
                                                  "privileges")
                                       .arg(c.refused)))
            << err.toStdString();
        EXPECT_EQ(markerText().toStdString(), "") << "the plugin was loaded";
    }
}

// TARNWICK_LOCK_DIR lets tests run side by side. Started through the capability the program
// takes its lock where every start looks for it, whatever folder its caller names.
TEST_F(PrivilegeTest, LockFolderOfTheCallerIsForgottenThroughTheCapability) {
    NetNamespace ns("prvlck");
    ASSERT_TRUE(ns.ok());
    const QString plan = shared + "/plan.csv";
    {
        QFile f(plan);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mac,ip,mask,gateway\n");
    }
    ASSERT_EQ(::chmod(plan.toLocal8Bit().constData(), 0644), 0);
    const struct {
        const char* name;
        QString binary;
        bool asRoot;
        QString lock;
    } cases[] = {
        {"root without the capability uses the folder named", plain, true,
         shared + "/TALVEN BOOTP SERVER.lock"},
        {"a user through the capability", capable, false, "/run/lock/TALVEN BOOTP SERVER.lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = start(ns, c.binary, {"--headless", "--bindings", plan}, c.asRoot);
        QString err;
        for (int waited = 0; waited < 10000 && !err.contains("answering requests"); waited += 50) {
            p->waitForReadyRead(50);
            err += QString::fromLocal8Bit(p->readAllStandardError());
            if (p->state() == QProcess::NotRunning)
                break;
        }
        ASSERT_TRUE(err.contains("answering requests")) << err.toStdString();
        QStringList open;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(p->processId()));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
            open << fd.symLinkTarget();
        EXPECT_TRUE(open.contains(c.lock)) << open.join('\n').toStdString();
        ASSERT_EQ(::kill(p->processId(), SIGTERM), 0);
        EXPECT_EQ(finish(*p), 0);
    }
}

TEST_F(PrivilegeTest, WithoutTheCapabilityTheWindowSaysWhatToDoAndEndsWithStatusOne) {
    NetNamespace ns("prvden");
    ASSERT_TRUE(ns.ok());
    QProcessEnvironment env;
    env.insert("QT_QPA_PLATFORM", "offscreen");
    auto p = start(ns, plain, {}, false, env);
    EXPECT_EQ(finish(*p), 1);
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_TRUE(err.contains("Tarnwick: Unable to create Bootp server socket Bootp server software "
                             "can not continue. Check your system or network setting "
                             "Permission denied: run scripts/run, or sudo setcap "
                             "cap_net_bind_service=+ep " +
                             plain + "\n"))
        << err.toStdString();
}

} // namespace
