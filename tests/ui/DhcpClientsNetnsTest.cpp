#include "core/CTarnwickModel.h"
#include "net/CLinuxHostNetwork.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "support/RecordingMessageSink.h"
#include "support/TableRows.h"
#include "support/TsharkCapture.h"
#include "ui/CTarnwickDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Standard clients on the device side of a veth pair, against the server without a window
// (the program, started in the server's namespace) and against the main window (in this
// process, its thread in the server's namespace): ISC dhclient, busybox udhcpc, a relay agent
// of the test's own, a maker device's plain BOOTP request, and a client nobody bound. The
// clients run with scripts of the test's own, which only write down what they were given:
// nothing touches the host's resolver configuration.
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Server { Headless, Window };

// The bindings both servers serve.
constexpr char kPlan[] = "mac,ip,mask,gateway\n"
                         "02-54-57-00-00-21,10.83.0.21,255.255.255.0,10.83.0.254\n"
                         "02-54-57-00-00-22,10.83.0.22,255.255.0.0,10.83.0.254\n"
                         "02-54-57-00-00-23,10.83.0.23,255.255.255.0,10.83.0.254\n"
                         "02-54-57-00-00-24,10.83.0.24,255.255.255.0,10.83.0.254\n";

bool installed(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty() ||
           QFile::exists(QStringLiteral("/usr/sbin/") + QString::fromLatin1(program)) ||
           QFile::exists(QStringLiteral("/sbin/") + QString::fromLatin1(program));
}

// Runs the event loop until done says so or the time is up.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

class DhcpClientsNetnsTest : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        std::string whyNot;
        if (!TsharkCapture::CanRun(&whyNot))
            GTEST_SKIP() << whyNot;
        for (const char* program : {"dhclient", "busybox"})
            if (!installed(program))
                GTEST_SKIP() << program << " is not installed (scripts/test installs it)";
        ASSERT_TRUE(dir.isValid());
        net = std::make_unique<NetnsPair>(NetnsEnd{"dsrv", "tds0", "10.83.0.1/24"},
                                          NetnsEnd{"ddev", "tdd0"});
        ASSERT_TRUE(net->ok()) << net->error();
        server = &net->host();
        device = &net->device();
        QFile plan(dir.filePath("plan.csv"));
        ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
        plan.write(kPlan);
        plan.close();
        if (GetParam() == Server::Headless)
            StartHeadless();
        else
            StartWindow();
    }
    void TearDown() override {
        if (headless) {
            headless->terminate();
            headless->waitForFinished(5000);
        }
        window.reset();
        model.reset();
        inServer.reset();
    }

    void StartHeadless(const QStringList& extra = {}) {
        headless = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARNWICK_LOCK_DIR", dir.path());
        headless->setProcessEnvironment(env);
        headless->start("ip", QStringList{"netns", "exec", QString::fromStdString(server->name()),
                                          TARNWICK_BINARY, "--headless", "--bindings",
                                          dir.filePath("plan.csv"), "--interface", "tds0"} +
                                  extra);
        QString err;
        ASSERT_TRUE(waitFor(
            [&] {
                err += QString::fromLocal8Bit(headless->readAllStandardError());
                return err.contains("answering requests") ||
                       headless->state() == QProcess::NotRunning;
            },
            10000));
        ASSERT_TRUE(err.contains("answering requests")) << err.toStdString();
    }
    void StartWindow() {
        // The window's thread stays in the server's namespace, so that its adapters and
        // socket are the server's.
        inServer = std::make_unique<NetnsScope>(*server);
        ASSERT_TRUE(inServer->ok());
        model = std::make_unique<CTarnwickModel>();
        window = std::make_unique<CTarnwickDlg>(*model, messages);
        ASSERT_TRUE(window->OnInitDialog());
        // The operator binds the devices and chooses the link's interface.
        for (const QString& line :
             QString::fromLatin1(kPlan).split('\n', Qt::SkipEmptyParts).mid(1)) {
            const QStringList f = line.split(',');
            tablerows::Append(model->setupList(), {f[0], f[1], f[2], f[3]}, "4046586826");
        }
        const int position = model->adapters().AdapterPosition("tds0");
        ASSERT_GE(position, 0);
        model->LoadAdapterParams(position);
        window->OnStartBootp();
    }

    // What the server recorded so far: mac, ip, message and answer of each request.
    QList<QStringList> History() {
        QList<QStringList> rows;
        if (model) {
            const CRequestHistoryModel& h = model->requestHistory();
            for (int i = 0; i < h.count(); ++i)
                rows << QStringList{h.text(i, CRequestHistoryModel::ColMac),
                                    h.text(i, CRequestHistoryModel::ColIp),
                                    h.text(i, CRequestHistoryModel::ColMessage),
                                    h.text(i, CRequestHistoryModel::ColAnswer)};
            return rows;
        }
        m_strOutput += QString::fromLatin1(headless->readAllStandardOutput());
        for (const QString& line : m_strOutput.split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(',');
            if (f.size() == 7)
                rows << QStringList{f[1], f[2], f[5], f[6]};
        }
        return rows;
    }
    bool Recorded(const QStringList& row, int timeoutMs = 5000) {
        return waitFor([&] { return History().contains(row); }, timeoutMs);
    }

    void SetDeviceMac(const char* mac) { ASSERT_TRUE(net->SetDeviceMac(mac)) << net->error(); }
    // A client's script: one line per call, with what the client was given.
    QString Script(const QString& name, const QString& line) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            ("#!/bin/sh\necho \"" + line + "\" >> " + dir.filePath(name + ".out") + "\nexit 0\n")
                .toLocal8Bit());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString ScriptOutput(const QString& name) {
        QFile f(dir.filePath(name + ".out"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
    // Runs a client in the device's namespace; the event loop keeps running meanwhile.
    std::unique_ptr<QProcess> StartClient(const QStringList& command) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start("ip",
                 QStringList{"netns", "exec", QString::fromStdString(device->name())} + command);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }
    void CaptureOnTheDeviceLink() {
        ASSERT_TRUE(capture.Started(*device, "udp port 67 or udp port 68", "tdd0"));
    }
    // Every reply on the device's link is a well-formed DHCP or BOOTP reply to tshark.
    void ExpectRepliesDecodeCleanly(int atLeast) {
        ASSERT_TRUE(capture.Stop());
        const QString replies = capture.Read("dhcp.type == 2");
        EXPECT_GE(replies.count('\n'), atLeast) << replies.toStdString();
        EXPECT_TRUE(capture.NothingMalformed("dhcp.type == 2"));
    }

    QTemporaryDir dir;
    std::unique_ptr<NetnsPair> net;
    const NetNamespace *server = nullptr, *device = nullptr;
    std::unique_ptr<QProcess> headless;
    std::unique_ptr<NetnsScope> inServer;
    std::unique_ptr<CTarnwickModel> model;
    RecordingMessageSink messages;
    std::unique_ptr<CTarnwickDlg> window;
    TsharkCapture capture;
    QString m_strOutput;
};

TEST_P(DhcpClientsNetnsTest, IscDhclientGetsItsBoundAddressAndMask) {
    SetDeviceMac("02:54:57:00:00:21");
    CaptureOnTheDeviceLink();
    const QString script = Script("dhclient-script", "$reason $new_ip_address $new_subnet_mask "
                                                     "$new_routers $new_dhcp_lease_time");
    QFile conf(dir.filePath("dhclient.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.close();
    auto client = StartClient({"dhclient", "-4", "-d", "-1", "-v", "-sf", script, "-lf",
                               dir.filePath("dhclient.leases"), "-pf", dir.filePath("dhclient.pid"),
                               "-cf", dir.filePath("dhclient.conf"), "tdd0"});
    const bool bound =
        waitFor([&] { return ScriptOutput("dhclient-script").contains("BOUND"); }, 30000);
    const QString said = QString::fromLocal8Bit(client->readAll());
    client->terminate();
    client->waitForFinished(5000);
    ASSERT_TRUE(bound) << said.toStdString() << ScriptOutput("dhclient-script").toStdString();
    EXPECT_TRUE(ScriptOutput("dhclient-script")
                    .contains("BOUND 10.83.0.21 255.255.255.0 10.83.0.254 4294967295"))
        << ScriptOutput("dhclient-script").toStdString();
    EXPECT_TRUE(Recorded({"02-54-57-00-00-21", "10.83.0.21", "DISCOVER", "OFFER"}));
    EXPECT_TRUE(Recorded({"02-54-57-00-00-21", "10.83.0.21", "REQUEST", "ACK"}));
    ExpectRepliesDecodeCleanly(2);
}

TEST_P(DhcpClientsNetnsTest, BusyboxUdhcpcGetsItsBoundAddress) {
    SetDeviceMac("02:54:57:00:00:22");
    CaptureOnTheDeviceLink();
    const QString script = Script("udhcpc-script", "$1 $ip $subnet $router $serverid");
    auto client = StartClient(
        {"busybox", "udhcpc", "-i", "tdd0", "-s", script, "-f", "-q", "-n", "-t", "5", "-T", "2"});
    ASSERT_TRUE(waitFor([&] { return client->state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(client->exitCode(), 0) << client->readAll().toStdString();
    EXPECT_TRUE(ScriptOutput("udhcpc-script")
                    .contains("bound 10.83.0.22 255.255.0.0 10.83.0.254 10.83.0.1"))
        << ScriptOutput("udhcpc-script").toStdString();
    EXPECT_TRUE(Recorded({"02-54-57-00-00-22", "10.83.0.22", "REQUEST", "ACK"}));
    ExpectRepliesDecodeCleanly(2);
}

// The device side plays a relay agent: its link to the server is 10.83.0.2, the link it
// serves is 10.99.0.1 (giaddr), and the server's route to that link goes through it.
TEST_P(DhcpClientsNetnsTest, RelayedDiscoverIsOfferedByUnicastAtTheRelay) {
    ASSERT_TRUE(device->Ip("addr add 10.83.0.2/24 dev tdd0"));
    ASSERT_TRUE(device->Ip("link add tdr0 type veth peer name tdr1"));
    ASSERT_TRUE(device->Ip("addr add 10.99.0.1/24 dev tdr0"));
    ASSERT_TRUE(device->Ip("link set tdr0 up") && device->Ip("link set tdr1 up"));
    ASSERT_TRUE(server->Ip("route add 10.99.0.0/24 via 10.83.0.2"));
    CaptureOnTheDeviceLink();
    std::unique_ptr<PlainUdp> relay;
    {
        NetnsScope in(*device);
        ASSERT_TRUE(in.ok());
        relay = std::make_unique<PlainUdp>(67);
    }
    ASSERT_TRUE(relay->ok());

    Bytes discover(300, 0);
    discover[0] = 1, discover[1] = 1, discover[2] = 6, discover[3] = 1; // one hop so far
    discover[4] = 0x5A, discover[5] = 0x5B, discover[6] = 0x5C, discover[7] = 0x5D;
    const Bytes giaddr = {10, 99, 0, 1};
    std::copy(giaddr.begin(), giaddr.end(), discover.begin() + 24);
    const Bytes mac = {0x02, 0x54, 0x57, 0, 0, 0x24};
    std::copy(mac.begin(), mac.end(), discover.begin() + 28);
    const Bytes options = {99, 130, 83, 99, 53, 1, 1, 55, 3, 1, 3, 6, 255};
    std::copy(options.begin(), options.end(), discover.begin() + 236);
    ASSERT_TRUE(relay->SendTo("10.83.0.1", 67, discover.data(), discover.size()));

    std::uint8_t r[1500];
    std::string from;
    unsigned short fromPort = 0;
    const long n = relay->ReceiveWithEvents(r, sizeof r, 5000, &from, &fromPort);
    ASSERT_GE(n, 300) << "no reply reached the relay at giaddr port 67";
    EXPECT_EQ(from, "10.83.0.1");
    EXPECT_EQ(fromPort, 67);
    EXPECT_EQ(Bytes(r, r + 8), Bytes({2, 1, 6, 1, 0x5A, 0x5B, 0x5C, 0x5D}));
    EXPECT_EQ(Bytes(r + 16, r + 34),
              Bytes({10, 83, 0, 24, 10, 83, 0, 1, 10, 99, 0, 1, 0x02, 0x54, 0x57, 0, 0, 0x24}));
    EXPECT_EQ(Bytes(r + 236, r + 243), Bytes({99, 130, 83, 99, 53, 1, 2}));
    EXPECT_TRUE(Recorded({"02-54-57-00-00-24", "10.83.0.24", "DISCOVER", "OFFER"}));

    // The rest of what the relay may carry: a REQUEST for an address that is not the
    // binding (a NAK, which asks the relay to broadcast it) and an INFORM from a device that
    // has its address (an ACK without one). tshark reads every kind of reply below.
    Bytes nak = discover;
    const Bytes wrong = {99, 130, 83, 99, 53, 1, 3, 50, 4, 10, 83, 0, 99, 255};
    std::copy(wrong.begin(), wrong.end(), nak.begin() + 236);
    Bytes inform = discover;
    inform[12] = 10, inform[13] = 83, inform[14] = 0, inform[15] = 24;
    inform[242] = 8;
    for (const Bytes* message : {&nak, &inform})
        ASSERT_TRUE(relay->SendTo("10.83.0.1", 67, message->data(), message->size()));
    ASSERT_GE(relay->ReceiveWithEvents(r, sizeof r, 5000), 300);
    EXPECT_EQ(Bytes(r + 10, r + 28),
              Bytes({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 99, 0, 1}));
    EXPECT_EQ(Bytes(r + 240, r + 243), Bytes({53, 1, 6}));
    ASSERT_GE(relay->ReceiveWithEvents(r, sizeof r, 5000), 300);
    EXPECT_EQ(Bytes(r + 12, r + 28),
              Bytes({10, 83, 0, 24, 0, 0, 0, 0, 10, 83, 0, 1, 10, 99, 0, 1}));
    EXPECT_EQ(Bytes(r + 240, r + 243), Bytes({53, 1, 5}));
    EXPECT_TRUE(Recorded({"02-54-57-00-00-24", "10.83.0.24", "REQUEST", "NAK"}));
    EXPECT_TRUE(Recorded({"02-54-57-00-00-24", "10.83.0.24", "INFORM", "ACK"}));

    ExpectRepliesDecodeCleanly(3);
    EXPECT_EQ(
        capture.Read("dhcp.type == 2 && ip.dst == 10.99.0.1 && udp.dstport == 67").count('\n'), 3);
    EXPECT_EQ(capture.Read("ip.dst == 255.255.255.255 && dhcp.type == 2"), "")
        << "nothing is broadcast on the server's own segment";
}

// A maker device's plain BOOTP request gets the reply of the BOOTP record, every byte in its
// place: the fixed transaction ID, the gateway in giaddr and option 3, the host's resolver.
TEST_P(DhcpClientsNetnsTest, MakerDevicesBootpRequestGetsTheRecordsReplyByteForByte) {
    std::unique_ptr<PlainUdp> port;
    {
        NetnsScope in(*device);
        ASSERT_TRUE(in.ok());
        port = std::make_unique<PlainUdp>(68, "tdd0");
    }
    ASSERT_TRUE(port->ok());
    Bytes request(300, 0);
    request[0] = 1, request[1] = 1, request[2] = 6;
    request[4] = 0x11, request[5] = 0x22, request[6] = 0x33, request[7] = 0x44;
    const Bytes mac = {0x02, 0x54, 0x57, 0, 0, 0x23};
    std::copy(mac.begin(), mac.end(), request.begin() + 28);
    request[236] = 99, request[237] = 130, request[238] = 83, request[239] = 99, request[240] = 255;
    ASSERT_TRUE(port->SendTo("255.255.255.255", 67, request.data(), request.size()));
    std::uint8_t r[1500];
    const long n = port->ReceiveWithEvents(r, sizeof r, 5000);
    ASSERT_EQ(n, 300);

    // The host's own name and resolver, as both servers read them.
    const NetworkParamsInfo hostInfo =
        CLinuxHostNetwork().NetworkParams().value_or(NetworkParamsInfo());
    Bytes expected(300, 0);
    const Bytes head = {2, 1, 6, 0, 0xCA, 0x03, 0x32, 0xF1};
    std::copy(head.begin(), head.end(), expected.begin());
    const Bytes addresses = {10, 83, 0, 23, 10, 83, 0, 1, 10, 83, 0, 254};
    std::copy(addresses.begin(), addresses.end(), expected.begin() + 16);
    std::copy(mac.begin(), mac.end(), expected.begin() + 28);
    const QByteArray name = hostInfo.m_strHostName.left(64).toLatin1();
    std::copy(name.begin(), name.end(), expected.begin() + 44);
    Bytes vend = {99, 130, 83, 99, 1, 4, 255, 255, 255, 0, 3, 4, 10, 83, 0, 254, 6, 8};
    for (int i = 0; i < 2; ++i) {
        const auto dns = i < hostInfo.m_dnsServers.size()
                             ? Ipv4Address::FromLenientText(hostInfo.m_dnsServers[i])
                             : Ipv4Address();
        vend.insert(vend.end(), dns.octets().begin(), dns.octets().end());
    }
    const QByteArray domain = hostInfo.m_strDomainName.left(16).toLatin1();
    if (!domain.isEmpty()) {
        vend.insert(vend.end(), {15, std::uint8_t(domain.size())});
        vend.insert(vend.end(), domain.begin(), domain.end());
    }
    vend.push_back(255);
    std::copy(vend.begin(), vend.end(), expected.begin() + 236);
    EXPECT_EQ(Bytes(r, r + 300), expected);
    EXPECT_TRUE(Recorded({"02-54-57-00-00-23", "10.83.0.23", "BOOTP", "BOOTREPLY"}));
}

// A standard BOOTP client: ISC dhclient takes a BOOTP reply to its DISCOVER when it carries
// its own transaction ID. With the echo (and DHCP off) it gets one, and what it is told of
// the host's resolver is the one DNS server the host has, not a second one of 0.0.0.0.
TEST_P(DhcpClientsNetnsTest, StandardBootpClientIsToldOnlyTheHostsRealDnsServer) {
    // The server's resolver: one DNS server. The program started by `ip netns exec` reads
    // the namespace's own file in place of the host's. The files go again afterwards, and
    // /etc/netns too when the test made it and nothing else is in it.
    const QString netnsEtc =
        QStringLiteral("/etc/netns/%1").arg(QString::fromStdString(server->name()));
    struct RemoveAfter {
        QString path;
        bool madeParent;
        ~RemoveAfter() {
            QDir(path).removeRecursively();
            if (madeParent)
                QDir(QStringLiteral("/etc")).rmdir(QStringLiteral("netns"));
        }
    } removeAfter{netnsEtc, !QFileInfo::exists(QStringLiteral("/etc/netns"))};
    if (GetParam() == Server::Headless) {
        ASSERT_TRUE(QDir().mkpath(netnsEtc));
        QFile resolv(netnsEtc + "/resolv.conf");
        ASSERT_TRUE(resolv.open(QIODevice::WriteOnly));
        resolv.write("nameserver 10.83.0.53\n");
        resolv.close();
        headless->terminate();
        ASSERT_TRUE(headless->waitForFinished(5000));
        StartHeadless({"--no-dhcp", "--echo-xid"});
    } else {
        model->SetReplyOptions({false, dhcp::kInfiniteLease, true, {}});
        model->hostParams().m_strDnsServer = "10.83.0.53";
        model->hostParams().m_strSecondDns.clear();
    }
    SetDeviceMac("02:54:57:00:00:21");
    CaptureOnTheDeviceLink();
    const QString script =
        Script("dhclient-script", "$reason $new_ip_address [$new_domain_name_servers]");
    QFile conf(dir.filePath("dhclient.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.close();
    auto client = StartClient({"dhclient", "-4", "-d", "-1", "-v", "-sf", script, "-lf",
                               dir.filePath("dhclient.leases"), "-pf", dir.filePath("dhclient.pid"),
                               "-cf", dir.filePath("dhclient.conf"), "tdd0"});
    const bool bound =
        waitFor([&] { return ScriptOutput("dhclient-script").contains("BOUND"); }, 30000);
    const QString said = QString::fromLocal8Bit(client->readAll());
    client->terminate();
    client->waitForFinished(5000);
    ASSERT_TRUE(bound) << said.toStdString() << ScriptOutput("dhclient-script").toStdString();
    EXPECT_TRUE(ScriptOutput("dhclient-script").contains("BOUND 10.83.0.21 [10.83.0.53]\n"))
        << ScriptOutput("dhclient-script").toStdString();
    EXPECT_TRUE(Recorded({"02-54-57-00-00-21", "10.83.0.21", "DISCOVER", "BOOTREPLY"}));
    ASSERT_TRUE(capture.Stop());
    EXPECT_EQ(capture.Read("dhcp.type == 2 && dhcp.ip.relay != 0.0.0.0").toStdString(), "")
        << "giaddr as the request had it";
    EXPECT_TRUE(capture.NothingMalformed());
}

// A DHCP client that nobody bound is left to the plant's own DHCP server.
TEST_P(DhcpClientsNetnsTest, UnboundDhcpClientGetsNothing) {
    SetDeviceMac("02:54:57:00:00:99");
    CaptureOnTheDeviceLink();
    const QString script = Script("udhcpc-script", "$1 $ip");
    auto client = StartClient(
        {"busybox", "udhcpc", "-i", "tdd0", "-s", script, "-f", "-q", "-n", "-t", "2", "-T", "1"});
    ASSERT_TRUE(waitFor([&] { return client->state() == QProcess::NotRunning; }, 30000));
    EXPECT_NE(client->exitCode(), 0) << "udhcpc got a lease: " << client->readAll().toStdString();
    EXPECT_FALSE(ScriptOutput("udhcpc-script").contains("bound"));
    EXPECT_TRUE(Recorded({"02-54-57-00-00-99", "", "DISCOVER", "none"}));
    ASSERT_TRUE(capture.Stop());
    EXPECT_GE(capture.Read("dhcp.type == 1").count('\n'), 2) << "the client asked";
    EXPECT_EQ(capture.Read("dhcp.type == 2"), "") << "and got no reply";
}

INSTANTIATE_TEST_SUITE_P(Servers, DhcpClientsNetnsTest,
                         ::testing::Values(Server::Headless, Server::Window),
                         [](const ::testing::TestParamInfo<Server>& info) {
                             return info.param == Server::Headless ? "Headless" : "Window";
                         });

} // namespace
