#include "support/NetNamespace.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

// The server without a window, started as a service would start it: in a namespace of the
// test's own, with no display at all, and devices on the far side of a veth pair.
namespace {

using Bytes = std::vector<std::uint8_t>;

QProcessEnvironment withoutDisplay(const QString& lockDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("TARNWICK_LOCK_DIR", lockDir);
    return env;
}

Bytes request(const Bytes& mac, const Bytes& xid) {
    Bytes d(300, 0);
    d[0] = 1;
    d[1] = 1;
    d[2] = 6;
    std::copy(xid.begin(), xid.end(), d.begin() + 4);
    std::copy(mac.begin(), mac.end(), d.begin() + 28);
    return d;
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString bindings(const QByteArray& content, const QString& name = "plan.csv") {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // Starts the program, in ns when given.
    std::unique_ptr<QProcess> start(const QStringList& args, const NetNamespace* ns = nullptr) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(withoutDisplay(dir.path()));
        if (ns)
            p->start("ip", QStringList{"netns", "exec", QString::fromStdString(ns->name()),
                                       TARNWICK_BINARY} +
                               args);
        else
            p->start(TARNWICK_BINARY, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    // Waits until the standard error so far contains text; returns all of it.
    static QString waitForError(QProcess& p, QString& err, const QString& text) {
        for (int waited = 0; waited < 10000 && !err.contains(text); waited += 50) {
            p.waitForReadyRead(50);
            err += QString::fromLocal8Bit(p.readAllStandardError());
            if (p.state() == QProcess::NotRunning)
                break;
        }
        return err;
    }

    static int finish(QProcess& p) {
        EXPECT_TRUE(p.waitForFinished(10000));
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir dir;
};

TEST_F(HeadlessTest, HelpNamesEveryOptionWithoutADisplay) {
    auto p = start({"--help"});
    EXPECT_EQ(finish(*p), 0);
    const QString help = QString::fromLocal8Bit(p->readAllStandardOutput());
    for (const char* option : {"--headless", "--bindings <FILE>", "--interface <NAME>",
                               "--maker-only", "--device-timeout <MS>", "--help", "--version",
                               "--no-dhcp", "--lease-time <SECONDS>", "--echo-xid"})
        EXPECT_TRUE(help.contains(option)) << option << "\n" << help.toStdString();
}

TEST_F(HeadlessTest, UnusableStartsEndWithAReasonAndNonZeroStatus) {
    // Every case should end before any socket is opened; should one not, it opens its port
    // in a namespace of its own, never on the host, where the test can.
    std::unique_ptr<NetNamespace> ns;
    std::string whyNot;
    if (NetNamespace::CanCreate(&whyNot)) {
        ns = std::make_unique<NetNamespace>("hlbad");
        ASSERT_TRUE(ns->ok());
    }
    const struct {
        QStringList args;
        int status;
        const char* error;
    } cases[] = {
        {{"--headless", "--bindings", dir.filePath("absent.csv")},
         1,
         "tarnwick: nothing imported from absent.csv: the file cannot be read ("},
        {{"--headless", "--bindings", bindings("mac,address\n", "columns.csv")},
         1,
         "tarnwick: nothing imported from columns.csv: the header lacks the columns ip, mask, "
         "gateway"},
        {{"--headless"}, 2, "tarnwick: --headless needs --bindings FILE"},
        {{"--bindings", bindings("mac,ip,mask,gateway\n"), "--maker-only"},
         2,
         "tarnwick: --interface and --maker-only need --headless"},
        {{"--interface", "lo"}, 2, "tarnwick: --interface and --maker-only need --headless"},
        {{"--no-dhcp"},
         2,
         "tarnwick: --interface and --maker-only need --headless\n"
         "tarnwick: so do --no-dhcp, --lease-time and --echo-xid"},
        {{"--headless", "--bindings", bindings("mac,ip,mask,gateway\n"), "--lease-time", "0"},
         2,
         "tarnwick: --lease-time needs whole seconds from 1 to 2147483647, or infinite"},
        {{"--device-timeout", "fast"},
         2,
         "tarnwick: --device-timeout needs a whole number of ms from 10 to 60000"},
        {{"--headless", "--bindings", bindings("mac,ip,mask,gateway\n"), "--interface", "nosuch0"},
         1,
         "tarnwick: no interface nosuch0; this host has: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        auto p = start(c.args, ns.get());
        EXPECT_EQ(finish(*p), c.status);
        const QString err = QString::fromLocal8Bit(p->readAllStandardError());
        EXPECT_TRUE(err.contains(c.error)) << err.toStdString();
        EXPECT_TRUE(p->readAllStandardOutput().isEmpty());
    }
}

class HeadlessNetnsTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        std::string whyNot;
        if (!NetNamespace::CanCreate(&whyNot))
            GTEST_SKIP() << "network namespace test skipped: " << whyNot;
        server = std::make_unique<NetNamespace>("hlsrv");
        device = std::make_unique<NetNamespace>("hldev");
        ASSERT_TRUE(server->ok() && device->ok());
        ASSERT_TRUE(NetNamespace::Link(*server, "hls0", *device, "hld0"));
        ASSERT_TRUE(server->Ip("addr add 10.79.0.1/24 dev hls0"));
        NetnsScope in(*device);
        ASSERT_TRUE(in.ok());
        port = std::make_unique<PlainUdp>(68, "hld0");
        ASSERT_TRUE(port->ok());
    }

    std::unique_ptr<NetNamespace> server, device;
    std::unique_ptr<PlainUdp> port;
};

TEST_F(HeadlessNetnsTest, AnswersABoundDeviceOnlyPrintsEachRequestAndEndsCleanlyOnSigterm) {
    const QString plan = bindings("\xEF\xBB\xBFmac,ip,mask,gateway\r\n"
                                  "02:54:57:00:00:01,10.79.0.20,255.255.255.0,10.79.0.254\r\n"
                                  "02-54-57-00-00-02,10.79.0.20,255.255.255.0,\r\n");
    auto p = start({"--headless", "--bindings", plan}, server.get());
    QString err;
    waitForError(*p, err, "answering requests on UDP port 67");
    ASSERT_TRUE(err.contains("answering requests on UDP port 67")) << err.toStdString();
    EXPECT_TRUE(err.contains("tarnwick: plan.csv: line 3: IP 10.79.0.20 repeats line 2"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("tarnwick: 1 bindings loaded, 1 rows refused")) << err.toStdString();
    EXPECT_TRUE(err.contains("serving with the parameters of hls0 (10.79.0.1)"))
        << err.toStdString();

    const Bytes bound = request({0x02, 0x54, 0x57, 0, 0, 1}, {0x11, 0x22, 0x33, 0x44});
    ASSERT_TRUE(port->SendTo("255.255.255.255", 67, bound.data(), bound.size()));
    std::uint8_t r[1500];
    ASSERT_EQ(port->ReceiveWithEvents(r, sizeof r, 3000), 300) << "the bound device got no reply";
    EXPECT_EQ(Bytes(r, r + 4), Bytes({2, 1, 6, 0}));
    EXPECT_EQ(Bytes(r + 4, r + 8), Bytes({0xCA, 0x03, 0x32, 0xF1})) << "the fixed transaction ID";
    EXPECT_EQ(Bytes(r + 16, r + 20), Bytes({10, 79, 0, 20}));
    EXPECT_EQ(Bytes(r + 20, r + 24), Bytes({10, 79, 0, 1})) << "the first adapter's address";
    EXPECT_EQ(Bytes(r + 24, r + 28), Bytes({10, 79, 0, 254}));

    const Bytes unbound = request({0x02, 0x54, 0x57, 0, 0, 2}, {7, 0, 0, 0});
    ASSERT_TRUE(port->SendTo("255.255.255.255", 67, unbound.data(), unbound.size()));
    EXPECT_EQ(port->ReceiveWithEvents(r, sizeof r, 500), -1) << "an unbound device got a reply";

    QByteArray out;
    for (int waited = 0; waited < 5000 && out.count('\n') < 2; waited += 50) {
        p->waitForReadyRead(50);
        out += p->readAllStandardOutput();
    }
    const QStringList lines = QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    const QRegularExpression time("^\\d\\d:\\d\\d:\\d\\d,");
    EXPECT_TRUE(time.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[0].mid(9), "02-54-57-00-00-01,10.79.0.20,1144201745,yes,BOOTP,BOOTREPLY");
    EXPECT_EQ(lines[1].mid(9), "02-54-57-00-00-02,,7,yes,BOOTP,none");

    ASSERT_EQ(::kill(p->processId(), SIGTERM), 0);
    EXPECT_EQ(finish(*p), 0);
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
}

// The server's three options on its command line: the lease and the echoed transaction ID
// in one run, the BOOTP reply to a DHCP request in another.
TEST_F(HeadlessNetnsTest, DhcpLeaseAndTransactionIdFollowTheCommandLine) {
    const QString plan = bindings("mac,ip,mask,gateway\n"
                                  "02-54-57-00-00-01,10.79.0.20,255.255.255.0,10.79.0.254\n");
    Bytes discover = request({0x02, 0x54, 0x57, 0, 0, 1}, {0x11, 0x22, 0x33, 0x44});
    const Bytes options = {99, 130, 83, 99, 53, 1, 1, 255};
    std::copy(options.begin(), options.end(), discover.begin() + 236);
    const Bytes boot = request({0x02, 0x54, 0x57, 0, 0, 1}, {0x55, 0x66, 0x77, 0x88});
    std::uint8_t r[1500];
    const auto serve = [&](const QStringList& extra) {
        auto p = start(QStringList{"--headless", "--bindings", plan} + extra, server.get());
        QString err;
        waitForError(*p, err, "answering requests");
        EXPECT_TRUE(err.contains("answering requests")) << err.toStdString();
        return p;
    };
    // The value of option 51 in the reply r of n bytes, or nothing.
    const auto lease = [&](long n) {
        for (long i = 240; i + 1 < n && r[i] != 255; i += 2 + r[i + 1])
            if (r[i] == 51)
                return Bytes(r + i + 2, r + i + 2 + r[i + 1]);
        return Bytes();
    };

    auto p = serve({"--echo-xid", "--lease-time", "600"});
    ASSERT_TRUE(port->SendTo("255.255.255.255", 67, discover.data(), discover.size()));
    long n = port->ReceiveWithEvents(r, sizeof r, 3000);
    ASSERT_GE(n, 300);
    EXPECT_EQ(Bytes(r + 240, r + 243), Bytes({53, 1, 2})) << "an OFFER";
    EXPECT_EQ(lease(n), Bytes({0, 0, 2, 0x58}));
    ASSERT_TRUE(port->SendTo("255.255.255.255", 67, boot.data(), boot.size()));
    ASSERT_EQ(port->ReceiveWithEvents(r, sizeof r, 3000), 300);
    EXPECT_EQ(Bytes(r + 4, r + 8), Bytes({0x55, 0x66, 0x77, 0x88})) << "the request's xid";
    ASSERT_EQ(::kill(p->processId(), SIGTERM), 0);
    EXPECT_EQ(finish(*p), 0);

    p = serve({"--no-dhcp"});
    ASSERT_TRUE(port->SendTo("255.255.255.255", 67, discover.data(), discover.size()));
    ASSERT_EQ(port->ReceiveWithEvents(r, sizeof r, 3000), 300);
    EXPECT_EQ(Bytes(r + 4, r + 8), Bytes({0xCA, 0x03, 0x32, 0xF1})) << "the fixed xid";
    EXPECT_EQ(Bytes(r + 240, r + 242), Bytes({1, 4})) << "the BOOTP reply's options";
    QByteArray out;
    for (int waited = 0; waited < 3000 && !out.contains('\n'); waited += 50) {
        p->waitForReadyRead(50);
        out += p->readAllStandardOutput();
    }
    EXPECT_TRUE(out.endsWith(",DISCOVER,BOOTREPLY\n")) << out.toStdString();
    ASSERT_EQ(::kill(p->processId(), SIGTERM), 0);
    EXPECT_EQ(finish(*p), 0);
}

TEST_F(HeadlessNetnsTest, SecondInstanceIsRefusedAndSigintEndsTheFirstWithStatusZero) {
    const QString plan = bindings("mac,ip,mask,gateway\n");
    auto first = start({"--headless", "--bindings", plan, "--interface", "hls0", "--maker-only"},
                       server.get());
    QString err;
    waitForError(*first, err, "answering requests");
    ASSERT_TRUE(err.contains("answering requests")) << err.toStdString();

    auto second = start({"--headless", "--bindings", plan}, device.get());
    EXPECT_EQ(finish(*second), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(second->readAllStandardError())
                    .contains("tarnwick: Double Execution is not allowed."));

    // With --maker-only another maker's request is not even recorded.
    const Bytes other = request({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, {1, 0, 0, 0});
    const Bytes maker = request({0x02, 0x54, 0x57, 0, 0, 9}, {2, 0, 0, 0});
    ASSERT_TRUE(port->SendTo("255.255.255.255", 67, other.data(), other.size()));
    ASSERT_TRUE(port->SendTo("255.255.255.255", 67, maker.data(), maker.size()));
    QByteArray out;
    for (int waited = 0; waited < 5000 && !out.contains('\n'); waited += 50) {
        first->waitForReadyRead(50);
        out += first->readAllStandardOutput();
    }
    QThread::msleep(200);
    out += first->readAllStandardOutput();
    EXPECT_EQ(out.count('\n'), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(",02-54-57-00-00-09,,2,yes,BOOTP,none\n")) << out.toStdString();

    ASSERT_EQ(::kill(first->processId(), SIGINT), 0);
    EXPECT_EQ(finish(*first), 0);
}

} // namespace
