#include "sim/SimThread.h"
#include "support/NetNamespace.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

// tarnwick --discover as a user runs it: a process without a display, its standard output
// read as CSV, its exit status checked.
namespace {

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

Outcome discover(const QStringList& args, const NetNamespace* ns = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    if (ns)
        p.start("ip",
                QStringList{"netns", "exec", QString::fromStdString(ns->name()), TARNWICK_BINARY} +
                    args);
    else
        p.start(TARNWICK_BINARY, args);
    Outcome r;
    if (!p.waitForStarted(5000) || !p.waitForFinished(20000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

const QString kHeader = "ip,protocol,product_name,vendor_id,device_type,product_code,revision,"
                        "serial_number,status,state,mac";

TEST(DiscoverCommandTest, BadOptionsEndWithStatusTwoAndSayWhy) {
    struct Case {
        QStringList args;
        const char* said;
    };
    const std::vector<Case> cases = {
        {{"--discover", "--seconds", "0"}, "--seconds"},
        {{"--discover", "--seconds", "soon"}, "--seconds"},
        {{"--discover", "--range", "10.90.0.0/16"}, "more than 256"},
        {{"--discover", "--range", "10.90.0"}, "not an address"},
        {{"--seconds", "1"}, "need --discover"},
        {{"--range", "10.90.0.1"}, "need --discover"},
        {{"--discover", "--headless", "--bindings", "/dev/null"}, "does not go with"},
        {{"--discover", "--interface", "nosuchif9"}, "nosuchif9"},
        {{"--discover", "--seconds"}, "seconds"},
    };
    for (const Case& c : cases) {
        const Outcome r = discover(c.args);
        EXPECT_EQ(r.status, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.said))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.args.join(' ').toStdString();
    }
}

TEST(DiscoverCommandTest, FindsTheDevicesOfANamespaceAndPrintsOneLineEach) {
    std::string whyNot;
    if (!NetNamespace::CanCreate(&whyNot))
        GTEST_SKIP() << "network namespace test skipped: " << whyNot;
    NetNamespace host("chost"), devices("cdev");
    ASSERT_TRUE(host.ok() && devices.ok());
    ASSERT_TRUE(NetNamespace::Link(host, "tch0", devices, "tcd0"));
    ASSERT_TRUE(host.Ip("addr add 10.82.0.1/24 dev tch0"));
    ASSERT_TRUE(devices.Ip("addr add 10.82.0.20/24 dev tcd0"));
    SimConfig config = LoopbackSimConfig();
    config.m_listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    config.m_nDiscoveryPort = 44818;
    config.m_nModbusPort = 502;
    config.m_nCount = 2;
    config.m_identity.m_strName = "Rack, \"left\"";
    config.m_strStaticIp = "10.82.0.20";
    config.m_strStaticMask = "255.255.255.0";
    SimThread sim(config, &devices);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();

    // By broadcast: both devices of the group, by EtherNet/IP alone, with the MAC the host
    // learnt from the device's own question for the host's address.
    Outcome r = discover({"--discover", "--interface", "tch0", "--seconds", "0.5"}, &host);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    EXPECT_EQ(lines[0], kHeader);
    lines.removeFirst();
    lines.sort();
    EXPECT_TRUE(lines[0].startsWith("10.82.0.20,EtherNet/IP,\"Rack, \"\"left\"\"\",65520,12,257,"
                                    "1.5,0x57000001,0x0000,3,"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(",0x57000002,")) << lines[1].toStdString();
    EXPECT_TRUE(
        lines[0].section(',', -1).contains(QRegularExpression("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")))
        << lines[0].toStdString();

    // By a range: the same devices, and the first also over Modbus TCP.
    r = discover(
        {"--discover", "--interface", "tch0", "--seconds", "0.5", "--range", "10.82.0.16/29"},
        &host);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("10.82.0.20,\"EtherNet/IP, Modbus TCP\",")) << r.out.toStdString();
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts).size(), 3) << r.out.toStdString();
}

TEST(DiscoverCommandTest, NothingFoundIsTheHeaderAloneAndStatusZero) {
    std::string whyNot;
    if (!NetNamespace::CanCreate(&whyNot))
        GTEST_SKIP() << "network namespace test skipped: " << whyNot;
    NetNamespace empty("cempty");
    ASSERT_TRUE(empty.ok());
    const Outcome r = discover({"--discover", "--seconds", "0.2", "--range", "127.0.0.1"}, &empty);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, kHeader + "\n");
}

} // namespace
