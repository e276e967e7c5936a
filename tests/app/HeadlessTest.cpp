#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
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

    // Starts the program, in ns when given, with its standard output on stdoutFd when given.
    std::unique_ptr<QProcess> start(const QStringList& args, const NetNamespace* ns = nullptr,
                                    int stdoutFd = -1) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(withoutDisplay(dir.path()));
        if (stdoutFd >= 0)
            p->setChildProcessModifier([stdoutFd] { ::dup2(stdoutFd, STDOUT_FILENO); });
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

    // Sends signalNumber and gives the program one second to end; its exit status, or -1
    // when it was still running (it is killed then) or ended by a signal.
    static int endWithin1s(QProcess& p, int signalNumber) {
        EXPECT_EQ(::kill(p.processId(), signalNumber), 0);
        QElapsedTimer timer;
        timer.start();
        const bool ended = p.waitForFinished(1000);
        EXPECT_TRUE(ended) << "still running " << timer.elapsed() << " ms after the signal";
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // What the kernel says the process waits in ("0" where it does not tell).
    static QString waitChannel(const QProcess& p) {
        QFile f(QStringLiteral("/proc/%1/wchan").arg(p.processId()));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    QTemporaryDir dir;
};

TEST_F(HeadlessTest, HelpNamesEveryOptionWithoutADisplay) {
    auto p = start({"--help"});
    EXPECT_EQ(finish(*p), 0);
    const QString help = QString::fromLocal8Bit(p->readAllStandardOutput());
    for (const char* option :
         {"--headless", "--bindings <FILE>", "--interface <NAME>", "--maker-only",
          "--device-timeout <MS>", "--help", "--version", "--no-dhcp", "--lease-time <SECONDS>",
          "--echo-xid", "--trusted-relays <LIST>", "--accept-warnings"})
        EXPECT_TRUE(help.contains(option)) << option << "\n" << help.toStdString();
}

// --help says, one line each, which options the window takes, which need --headless (the
// program refuses them without it, as the test below shows) and which need --discover.
TEST_F(HeadlessTest, HelpSaysWhichOptionsNeedHeadless) {
    auto p = start({"--help"});
    EXPECT_EQ(finish(*p), 0);
    const QStringList lines = QString::fromLocal8Bit(p->readAllStandardOutput()).split('\n');
    const auto lineStarting = [&](const QString& start) {
        for (const QString& line : lines)
            if (line.startsWith(start))
                return line;
        return QString();
    };
    const struct {
        const char* line;
        QStringList options;
    } cases[] = {
        {"With the window:", {"--bindings", "--device-timeout"}},
        {"Need --headless (with --bindings):",
         {"--maker-only", "--no-dhcp", "--lease-time", "--echo-xid", "--trusted-relays",
          "--interface"}},
        {"Need --discover:", {"--seconds", "--range"}},
    };
    for (const auto& c : cases) {
        const QString line = lineStarting(c.line);
        ASSERT_FALSE(line.isEmpty()) << c.line;
        for (const QString& option : c.options)
            EXPECT_TRUE(line.contains(option)) << option.toStdString() << " in " << c.line;
    }
    // An option added later that says "Needs --headless" of itself is named in the line too.
    // Its text starts after its name, or on the next line when the name is long.
    const QString headlessLine = lineStarting("Need --headless");
    const QRegularExpression option(QStringLiteral("^\\s+(--[a-z-]+)(?: <[^>]+>)?(?:\\s+(.*))?$"));
    int named = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = option.match(lines[i]);
        if (!m.hasMatch())
            continue;
        const QString text = m.captured(2).isEmpty() && i + 1 < lines.size()
                                 ? lines[i + 1].trimmed()
                                 : m.captured(2);
        if (!text.startsWith(QLatin1String("Needs --headless")))
            continue;
        ++named;
        EXPECT_TRUE(headlessLine.contains(m.captured(1) + QLatin1Char(',')))
            << m.captured(1).toStdString() << " is not in: " << headlessLine.toStdString();
    }
    // The five of today (--no-dhcp to --accept-warnings): the pattern still finds them.
    EXPECT_GE(named, 5) << "options whose own text starts \"Needs --headless\"";
}

TEST_F(HeadlessTest, UnusableStartsEndWithAReasonAndNonZeroStatus) {
    // A run with --headless and --bindings opens its port first thing, before it finds out
    // what is wrong; it does so in a namespace of its own, never on the host, where the test
    // can.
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
        {{"--trusted-relays", "10.99.0.1"},
         2,
         "tarnwick: --interface and --maker-only need --headless\n"
         "tarnwick: so does --trusted-relays\n"},
        {{"--accept-warnings"},
         2,
         "tarnwick: --interface and --maker-only need --headless\n"
         "tarnwick: so does --accept-warnings\n"},
        {{"--headless", "--bindings", bindings("mac,ip,mask,gateway\n"), "--trusted-relays",
          "10.99.0.1,10.99.0.300"},
         2,
         "tarnwick: --trusted-relays needs IPv4 addresses separated by commas: '10.99.0.300' is "
         "not an IPv4 address\n"},
        {{"--headless", "--bindings", bindings("mac,ip,mask,gateway\n"), "--trusted-relays",
          "10.99.0.1,255.255.255.255"},
         2,
         "tarnwick: --trusted-relays needs IPv4 addresses separated by commas: 255.255.255.255 "
         "is a broadcast address\n"},
        {{"--headless", "--bindings", bindings("mac,ip,mask,gateway\n"), "--trusted-relays", " "},
         2,
         "tarnwick: --trusted-relays needs IPv4 addresses separated by commas: the list is "
         "empty\n"},
        {{"--headless", "--bindings", bindings("mac,ip,mask,gateway\n"), "--trusted-relays",
          "10.99.0.1,,10.99.0.2"},
         2,
         "tarnwick: --trusted-relays needs IPv4 addresses separated by commas: an empty item in "
         "the list\n"},
        {{"--device-timeout", "fast"},
         2,
         "tarnwick: --device-timeout needs a whole number of ms from 10 to 60000"},
        {{"--headless", "--bindings", bindings("mac,ip,mask,gateway\n"), "--interface", "nosuch0"},
         1,
         "tarnwick: no interface nosuch0; this host has: "},
        // Without a display an unknown option is told, not a crash of the window system.
        {{"--bogus"}, 2, "tarnwick: unknown option 'bogus'"},
        {{"--headless", "--bindings", bindings("mac,ip,mask,gateway\n"), "--bogus"},
         2,
         "tarnwick: unknown option 'bogus'"},
        {{"--bindings"}, 2, "tarnwick: Missing value after '--bindings'."},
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

// A bindings file that is a FIFO holds the start-up in open() until someone writes to it, and
// in read() while the writer is silent. Neither may keep SIGTERM or SIGINT from ending it.
TEST_F(HeadlessTest, SignalEndsAStartUpWaitingOnAFifoForBindingsWithinASecond) {
    std::unique_ptr<NetNamespace> ns; // should it get as far as the port: not on the host's
    std::string whyNot;
    if (NetNamespace::CanCreate(&whyNot)) {
        ns = std::make_unique<NetNamespace>("hlfifo");
        ASSERT_TRUE(ns->ok());
    }
    const struct {
        const char* name;
        bool writerOpens; // the test opens the FIFO for writing and sends nothing
        int signalNumber;
    } cases[] = {
        {"waiting for a writer", false, SIGTERM},
        {"waiting for data", true, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fifo = dir.filePath(QStringLiteral("plan-%1.csv").arg(c.signalNumber));
        ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        auto p = start({"--headless", "--bindings", fifo}, ns.get());

        int writer = -1;
        QElapsedTimer waited;
        waited.start();
        if (c.writerOpens) {
            // Succeeds once the program has the FIFO open for reading (or is opening it).
            while (writer < 0 && waited.elapsed() < 5000) {
                writer = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer < 0)
                    QThread::msleep(20);
            }
            ASSERT_GE(writer, 0) << "the program never opened the FIFO";
        }
        const QStringList channels = c.writerOpens ? QStringList{"pipe_read", "pipe_wait"}
                                                   : QStringList{"wait_for_partner", "fifo_open"};
        auto blocked = [&] {
            const QString at = waitChannel(*p);
            return std::any_of(channels.begin(), channels.end(),
                               [&](const QString& name) { return at.contains(name); });
        };
        while (!blocked() && waited.elapsed() < 5000 && p->state() == QProcess::Running)
            QThread::msleep(20);
        if (waitChannel(*p) == "0")
            QThread::msleep(500); // a kernel that does not tell: give it the time to get there
        else
            ASSERT_TRUE(blocked()) << "waits in " << waitChannel(*p).toStdString();

        EXPECT_EQ(endWithin1s(*p, c.signalNumber), 0);
        if (writer >= 0)
            ::close(writer);
    }
}

// Every line that quotes the bindings file (its name, a field, a column) reaches standard
// error with its control characters written out: a cell cannot clear the screen or fake a
// line of its own.
TEST_F(HeadlessTest, TextFromTheBindingsFileIsPrintedWithItsControlCharactersEscaped) {
    std::unique_ptr<NetNamespace> ns;
    std::string whyNot;
    if (NetNamespace::CanCreate(&whyNot)) {
        ns = std::make_unique<NetNamespace>("hlesc");
        ASSERT_TRUE(ns->ok());
    }
    const QString plan = bindings("mac,ip,mask,gateway,\x1b]0;owned\x07note\n"
                                  "\x1b[2J\x1b[H,10.0.0.1,,,\n"
                                  "\"00-1A\r\ntarnwick: 99 bindings loaded\",10.0.0.2,,,\n",
                                  QStringLiteral("plan\x1b[31m.csv"));
    auto p = start({"--headless", "--bindings", plan, "--interface", "nosuch0"}, ns.get());
    EXPECT_EQ(finish(*p), 1);
    const QByteArray err = p->readAllStandardError();
    for (const char control : {'\x1b', '\x07', '\r'})
        EXPECT_FALSE(err.contains(control)) << int(control) << "\n" << err.toStdString();
    for (const char* shown : {
             "tarnwick: plan\\x1B[31m.csv: line 2: MAC \"\\x1B[2J\\x1B[H\" is in no known form\n",
             "tarnwick: plan\\x1B[31m.csv: line 3: MAC \"00-1A\\x0D\\x0Atarnwick: 99 bindings "
             "loaded\" is in no known form\n",
             "tarnwick: plan\\x1B[31m.csv: columns not used: \\x1B]0;owned\\x07note\n",
             "tarnwick: 0 bindings loaded, 2 rows refused\n",
         })
        EXPECT_TRUE(err.contains(shown)) << shown << "\n" << err.toStdString();
}

class HeadlessNetnsTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        std::string whyNot;
        if (!NetnsPair::CanCreate(&whyNot))
            GTEST_SKIP() << whyNot;
        net = std::make_unique<NetnsPair>(NetnsEnd{"hlsrv", "hls0", "10.79.0.1/24"},
                                          NetnsEnd{"hldev", "hld0"});
        ASSERT_TRUE(net->ok()) << net->error();
        server = &net->host();
        device = &net->device();
        NetnsScope in(*device);
        ASSERT_TRUE(in.ok());
        port = std::make_unique<PlainUdp>(68, "hld0");
        ASSERT_TRUE(port->ok());
    }

    // Sends count requests from the bound device 02-54-57-00-00-01 at the pace the server
    // answers (at most 32 unanswered) and waits for every reply.
    void floodBound(int count) {
        const Bytes mac = {0x02, 0x54, 0x57, 0, 0, 1};
        std::uint8_t r[1500];
        for (int i = 0; i < count; ++i, ++sent) {
            const Bytes req =
                request(mac, {std::uint8_t(sent), std::uint8_t(sent >> 8), 0x5A, 0xA5});
            ASSERT_TRUE(port->SendTo("255.255.255.255", 67, req.data(), req.size()));
            while (sent + 1 - answered > 32) {
                ASSERT_EQ(port->ReceiveWithEvents(r, sizeof r, 3000), 300)
                    << "no reply after " << answered << " answered requests";
                ++answered;
            }
        }
        while (answered < sent) {
            ASSERT_EQ(port->ReceiveWithEvents(r, sizeof r, 3000), 300)
                << "no reply after " << answered << " answered requests";
            ++answered;
        }
    }

    // Appends what the pipe's read end holds now (or, blocking, up to its end) to out.
    static void readPipe(int fd, QByteArray& out) {
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            out.append(buffer, n);
    }

    std::unique_ptr<NetnsPair> net;
    const NetNamespace *server = nullptr, *device = nullptr;
    std::unique_ptr<PlainUdp> port;
    int sent = 0, answered = 0;
};

TEST_F(HeadlessNetnsTest, AnswersABoundDeviceOnlyPrintsEachRequestAndEndsCleanlyOnSigterm) {
    const QString plan = bindings("\xEF\xBB\xBFmac,ip,mask,gateway\r\n"
                                  "02:54:57:00:00:01,10.79.0.20,255.255.255.0,10.79.0.254\r\n"
                                  "02-54-57-00-00-02,10.79.0.20,255.255.255.0,\r\n");
    auto p = start({"--headless", "--bindings", plan}, server);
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
        auto p = start(QStringList{"--headless", "--bindings", plan} + extra, server);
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

// Relayed requests, judged by the real host's routing: the device side plays a relay agent
// at 10.79.0.2. The server's second address 10.81.0.1 and that network's broadcast address
// are known to the kernel alone (the adapter list shows an adapter's first address); the
// server has no route to 10.80.0.1. Only the good relay gets a reply, and with
// --trusted-relays only a listed one does.
TEST_F(HeadlessNetnsTest, RelaysAreAnsweredOnlyWhereTheHostMaySendAReply) {
    ASSERT_TRUE(device->Ip("addr add 10.79.0.2/24 dev hld0"));
    ASSERT_TRUE(server->Ip("addr add 10.81.0.1/24 dev hls0"));
    std::unique_ptr<PlainUdp> relay;
    {
        NetnsScope in(*device);
        ASSERT_TRUE(in.ok());
        relay = std::make_unique<PlainUdp>(67);
    }
    ASSERT_TRUE(relay->ok());
    const QString plan = bindings("mac,ip,mask,gateway\n"
                                  "02-54-57-00-00-01,10.79.0.20,255.255.255.0,\n");
    std::uint8_t r[1500];
    // Serves with extra options, sends one request relayed through each giaddr and returns
    // the answer column of each request's line.
    const auto serve = [&](const QStringList& extra, const std::vector<Bytes>& giaddrs) {
        auto p = start(QStringList{"--headless", "--bindings", plan} + extra, server);
        QString err;
        waitForError(*p, err, "answering requests");
        EXPECT_TRUE(err.contains("answering requests")) << err.toStdString();
        for (const Bytes& giaddr : giaddrs) {
            Bytes d = request({0x02, 0x54, 0x57, 0, 0, 1}, {1, 2, 3, 4});
            d[3] = 1;
            std::copy(giaddr.begin(), giaddr.end(), d.begin() + 24);
            EXPECT_TRUE(relay->SendTo("10.79.0.1", 67, d.data(), d.size()));
        }
        QByteArray out;
        for (int waited = 0; waited < 5000 && out.count('\n') < qsizetype(giaddrs.size());
             waited += 50) {
            p->waitForReadyRead(50);
            out += p->readAllStandardOutput();
        }
        EXPECT_EQ(::kill(p->processId(), SIGTERM), 0);
        EXPECT_EQ(finish(*p), 0);
        QStringList answers;
        for (const QString& line : QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts))
            answers << line.section(',', 6);
        return answers;
    };

    EXPECT_EQ(serve({}, {{10, 79, 0, 2},
                         {10, 79, 0, 255},
                         {10, 79, 0, 1},
                         {10, 81, 0, 1},
                         {10, 81, 0, 255},
                         {10, 80, 0, 1}}),
              QStringList({"BOOTREPLY", "none (relay 10.79.0.255 refused: a broadcast address)",
                           "none (relay 10.79.0.1 refused: this host's own address)",
                           "none (relay 10.81.0.1 refused: this host's own address)",
                           "none (relay 10.81.0.255 refused: a broadcast address)",
                           "none (relay 10.80.0.1 refused: no route to it)"}));
    std::string from;
    ASSERT_EQ(relay->ReceiveWithEvents(r, sizeof r, 3000, &from), 300);
    EXPECT_EQ(from, "10.79.0.1");
    EXPECT_EQ(Bytes(r + 24, r + 28), Bytes({10, 79, 0, 2}));
    EXPECT_EQ(relay->ReceiveWithEvents(r, sizeof r, 300), -1) << "a refused relay got a reply";

    EXPECT_EQ(serve({"--trusted-relays", "10.79.0.3"}, {{10, 79, 0, 2}}),
              QStringList({"none (relay 10.79.0.2 refused: not a trusted relay)"}));
    EXPECT_EQ(relay->ReceiveWithEvents(r, sizeof r, 300), -1) << "an untrusted relay got a reply";
}

// A reader that stops reading fills the pipe (or the socket of a service manager's journal).
// The program goes on answering, drops the lines that do not fit its queue, says how many
// when the output drains and again at the end, and SIGTERM ends it as promptly as ever.
// Every request is either a line or counted.
TEST_F(HeadlessNetnsTest, StalledReaderNeitherStopsServingNorHoldsOffSigterm) {
    const QRegularExpression droppedLine(
        "tarnwick: (\\d+) request lines dropped: output not read\n");
    auto dropped = [&](const QString& text) {
        qint64 total = 0;
        for (const auto& m : droppedLine.globalMatch(text))
            total += m.captured(1).toLongLong();
        return total;
    };
    const QString plan =
        bindings("mac,ip,mask,gateway\n02-54-57-00-00-01,10.79.0.20,255.255.255.0,\n");

    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a stream socket" : "a pipe");
        sent = answered = 0;
        int ends[2];
        if (socket) {
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
            const int small = 4096;
            ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        } else {
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            ::fcntl(ends[0], F_SETPIPE_SZ, 4096); // the smallest a pipe can be: fills sooner
        }
        auto p = start({"--headless", "--bindings", plan}, server, ends[1]);
        ::close(ends[1]);
        QString err;
        waitForError(*p, err, "answering requests");
        ASSERT_TRUE(err.contains("answering requests")) << err.toStdString();

        // Far more lines than the output and the program's queue (256 KB) hold.
        floodBound(7000);
        err += QString::fromLocal8Bit(p->readAllStandardError());
        EXPECT_EQ(dropped(err), 0) << "reported before the output drained: " << err.toStdString();

        // The reader catches up: the queue drains and the count is reported.
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        QByteArray out;
        for (int waited = 0; waited < 5000 && !droppedLine.match(err).hasMatch(); waited += 20) {
            readPipe(ends[0], out);
            p->waitForReadyRead(20);
            err += QString::fromLocal8Bit(p->readAllStandardError());
        }
        const qint64 droppedWhileRunning = dropped(err);
        EXPECT_GT(droppedWhileRunning, 0) << err.toStdString();

        // Stalled again, then told to stop.
        floodBound(7000);
        EXPECT_EQ(endWithin1s(*p, SIGTERM), 0);
        err += QString::fromLocal8Bit(p->readAllStandardError());
        EXPECT_GT(dropped(err), droppedWhileRunning)
            << "no count at the end: " << err.toStdString();
        EXPECT_EQ(err.count("dropped: output not read"), 2) << err.toStdString();

        ::fcntl(ends[0], F_SETFL, 0); // the writer has gone: read to the end
        readPipe(ends[0], out);
        ::close(ends[0]);
        // A pipe takes a short write whole or not at all, so the last line is never cut; a
        // socket may take part of one.
        if (!socket) {
            EXPECT_TRUE(out.endsWith('\n')) << "the output ends in the middle of a line";
        }
        const QList<QByteArray> lines = out.left(out.lastIndexOf('\n')).split('\n');
        EXPECT_EQ(lines.size() + dropped(err), sent) << "requests neither printed nor counted";
        const QRegularExpression whole(
            "^\\d\\d:\\d\\d:\\d\\d,02-54-57-00-00-01,10.79.0.20,\\d+,yes,BOOTP,BOOTREPLY$");
        for (const QByteArray& line : lines)
            if (!whole.match(QString::fromLatin1(line)).hasMatch())
                FAIL() << "not a request line: " << line.toStdString();
    }
}

// tarnwick --headless 2>&1 | sleep 600: the messages wait on the same stalled pipe as the
// lines, and the last one, the count of dropped lines, cannot be written. SIGTERM still ends
// the program, and with status 0.
TEST_F(HeadlessNetnsTest, SigtermEndsTheProgramWhenStandardErrorIsStalledToo) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[0], F_SETPIPE_SZ, 4096);
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    const QString plan =
        bindings("mac,ip,mask,gateway\n02-54-57-00-00-01,10.79.0.20,255.255.255.0,\n");
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(withoutDisplay(dir.path()));
    p->setChildProcessModifier([fd = ends[1]] {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
    });
    p->start("ip", QStringList{"netns", "exec", QString::fromStdString(server->name()),
                               TARNWICK_BINARY, "--headless", "--bindings", plan});
    ASSERT_TRUE(p->waitForStarted(5000));
    QByteArray out;
    for (int waited = 0; waited < 10000 && !out.contains("answering requests"); waited += 20) {
        readPipe(ends[0], out);
        QThread::msleep(20);
    }
    ASSERT_TRUE(out.contains("answering requests")) << out.toStdString();

    floodBound(7000); // from here on nobody reads
    // The lines leave the pipe's last few bytes free; a short message would still fit. They
    // are filled through a description of the test's own: the program's standard error
    // shares the first one, and must keep waiting.
    ::close(ends[1]);
    const int filler = ::open(QStringLiteral("/proc/self/fd/%1").arg(ends[0]).toLocal8Bit(),
                              O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    while (::write(filler, "#", 1) == 1) {
    }
    EXPECT_EQ(endWithin1s(*p, SIGTERM), 0);
    ::close(filler);
    ::close(ends[0]);
}

// An output that fails on every write (a full disk) is said once; the devices are answered.
TEST_F(HeadlessNetnsTest, OutputThatFailsIsReportedOnceAndServingGoesOn) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const QString plan =
        bindings("mac,ip,mask,gateway\n02-54-57-00-00-01,10.79.0.20,255.255.255.0,\n");
    auto p = start({"--headless", "--bindings", plan}, server, full);
    ::close(full);
    QString err;
    waitForError(*p, err, "answering requests");
    ASSERT_TRUE(err.contains("answering requests")) << err.toStdString();

    for (std::uint8_t xid = 1; xid <= 3; ++xid) {
        const Bytes req = request({0x02, 0x54, 0x57, 0, 0, 1}, {xid, 0, 0, 0});
        ASSERT_TRUE(port->SendTo("255.255.255.255", 67, req.data(), req.size()));
        std::uint8_t r[1500];
        EXPECT_EQ(port->ReceiveWithEvents(r, sizeof r, 3000), 300) << "request " << int(xid);
        QThread::msleep(100); // each line is written on its own
    }
    EXPECT_EQ(endWithin1s(*p, SIGTERM), 0);
    err += QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_EQ(err.count("tarnwick: cannot write the request lines: No space left on device\n"), 1)
        << err.toStdString();
    EXPECT_FALSE(err.contains("dropped")) << err.toStdString();
}

// Started with standard output closed (`>&-`), or with all three standard descriptors closed,
// the server opens /dev/null on each before anything else: the server port takes none of
// them, so no request line is written into it, and the devices are answered as ever.
TEST_F(HeadlessNetnsTest, ClosedStandardDescriptorsAreTakenByDevNull) {
    const QString plan =
        bindings("mac,ip,mask,gateway\n02-54-57-00-00-01,10.79.0.20,255.255.255.0,\n");
    const Bytes req = request({0x02, 0x54, 0x57, 0, 0, 1}, {1, 0, 0, 0});
    const struct {
        const char* what;
        std::vector<int> closed;
    } cases[] = {
        {"standard output", {STDOUT_FILENO}},
        {"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(withoutDisplay(dir.path()));
        p->setChildProcessModifier([closed = c.closed] {
            for (int fd : closed)
                ::close(fd);
        });
        p->start("ip", QStringList{"netns", "exec", QString::fromStdString(server->name()),
                                   TARNWICK_BINARY, "--headless", "--bindings", plan});
        ASSERT_TRUE(p->waitForStarted(5000));
        // Standard error may be closed too: the server is up once it answers.
        std::uint8_t r[1500];
        long n = -1;
        for (int tries = 0; tries < 50 && n < 0 && p->state() == QProcess::Running; ++tries) {
            ASSERT_TRUE(port->SendTo("255.255.255.255", 67, req.data(), req.size()));
            n = port->ReceiveWithEvents(r, sizeof r, 200);
        }
        ASSERT_EQ(n, 300) << "no reply; the server said: "
                          << p->readAllStandardError().toStdString();
        QThread::msleep(200); // the request's line is written on the next turn of the loop
        for (int fd : c.closed) {
            const QString link =
                QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(p->processId()).arg(fd));
            EXPECT_EQ(link.toStdString(), "/dev/null") << "descriptor " << fd;
        }
        EXPECT_EQ(endWithin1s(*p, SIGTERM), 0);
        const QString err = QString::fromLocal8Bit(p->readAllStandardError());
        EXPECT_FALSE(err.contains("cannot write the request lines")) << err.toStdString();
        // Replies to the repeated requests may still be on their way.
        while (port->ReceiveWithEvents(r, sizeof r, 100) > 0) {
        }
    }
}

TEST_F(HeadlessNetnsTest, SecondInstanceIsRefusedAndSigintEndsTheFirstWithStatusZero) {
    const QString plan = bindings("mac,ip,mask,gateway\n");
    auto first =
        start({"--headless", "--bindings", plan, "--interface", "hls0", "--maker-only"}, server);
    QString err;
    waitForError(*first, err, "answering requests");
    ASSERT_TRUE(err.contains("answering requests")) << err.toStdString();

    auto second = start({"--headless", "--bindings", plan}, device);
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
