/*
 * Checks the CSV that --discover prints, first by calling discovercommand::Line on a hand-made
 * device, then by running the built program and reading its output and exit status. The runs that
 * must find something use a pair of network namespaces: a SimThread plays the devices in one while
 * discover() starts the program in the other. Each such test sets up the addresses and any routes,
 * then starts the simulator, and only then runs the program. Where namespaces cannot be created,
 * those tests are skipped.
 */
#include "app/DiscoverCommand.h"
#include "sim/SimThread.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

// tarnwick --discover as a user runs it: a process without a display, its standard output
// read as CSV, its exit status checked.
namespace {

// A status of -1 means that the program did not start, did not finish in time or ended by a crash,
// so it never equals an exit code the tests expect.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs the program to its end and collects what it said. With ns it goes through "ip netns exec",
// which enters the namespace for the child alone; the test process stays where it is.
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
    // On a timeout the default Outcome is returned with both texts empty. The QProcess destructor
    // then kills a child that is still running, so none outlives the call.
    if (!p.waitForStarted(5000) || !p.waitForFinished(20000))
        return r;
    // exitCode() means something only after a normal exit; a crash is mapped to -1.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

const QString kHeader = "ip,protocol,product_name,vendor_id,device_type,product_code,revision,"
                        "serial_number,status,state,mac,off_link";

// What a device calls itself reaches a spreadsheet as text: a name that would start a formula
// gets an apostrophe inside quotes; anything else is as CSV has it.
TEST(DiscoverCommandTest, ANameThatASpreadsheetWouldRunIsQuotedAsText) {
    const struct Case {
        QString name;
        // The exact bytes expected in the product_name column. For =1,2 that is "'=1,2" with its
        // double quotes: the apostrophe goes inside them, and the comma stays part of the field.
        QByteArray field;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1+2", "\"'+1+2\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
        {"=1,2", "\"'=1,2\""},
        {"Rack =1", "Rack =1"},
        {"I/O-Adapter", "I/O-Adapter"},
        {"Rack, left", "\"Rack, left\""},
        {"", ""},
    };
    for (const Case& c : cases) {
        DiscoveredDevice d;
        d.m_ip = *Ipv4Address::Parse(u"10.90.0.20");
        d.m_bModbus = true;
        d.m_identity.productName = c.name;
        // Revision 1, 5 prints as 1.005, the minor number padded to three digits. The identity
        // fields left unset come out as empty columns, not as zeros, hence the runs of commas in
        // the expected line.
        d.m_identity.revision = DeviceIdentity::Revision{1, 5};
        EXPECT_EQ(discovercommand::Line(d).toStdString(),
                  ("10.90.0.20,Modbus TCP," + c.field + ",,,,1.005,,,,,no").toStdString())
            << c.name.toStdString();
    }
}

TEST(DiscoverCommandTest, BadOptionsEndWithStatusTwoAndSayWhy) {
    struct Case {
        QStringList args;
        const char* said;
    };
    // Each row pairs arguments with a piece of the message that must appear on standard error. The
    // /16 range, for example, spans 65536 addresses, far over the limit of 256.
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
        // Not even the CSV header may be printed, so a script reading standard output never takes
        // a refused run for an empty result.
        EXPECT_TRUE(r.out.isEmpty()) << c.args.join(' ').toStdString();
    }
}

TEST(DiscoverCommandTest, FindsTheDevicesOfANamespaceAndPrintsOneLineEach) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    const NetnsPair net({"chost", "tch0", "10.82.0.1/24"}, {"cdev", "tcd0", "10.82.0.20/24"});
    ASSERT_TRUE(net.ok()) << net.error();
    const NetNamespace &host = net.host(), &devices = net.device();
    SimConfig config = LoopbackSimConfig();
    // The loopback defaults are replaced because the program asks from the other namespace, across
    // the veth pair; a simulator bound to loopback would not hear it.
    config.m_listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    config.m_nDiscoveryPort = 44818;
    config.m_nModbusPort = 502;
    config.m_nCount = 2;
    // The comma and the quotes force CSV quoting: the field is wrapped in quotes and each inner
    // quote is doubled, as the expected line below shows.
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
    // The devices may answer in either order. Sorting makes the checks independent of that, and
    // the header has to be taken off first or it would be sorted in with them.
    lines.sort();
    EXPECT_TRUE(lines[0].startsWith("10.82.0.20,EtherNet/IP,\"Rack, \"\"left\"\"\",65520,12,257,"
                                    "1.005,0x57000001,0x0000,3,"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(",0x57000002,")) << lines[1].toStdString();
    // Counted from the end, where the MAC is the last column but one. The quoted name holds a
    // comma of its own, which would shift a count from the front.
    EXPECT_TRUE(lines[0]
                    .section(',', -2, -2)
                    .contains(QRegularExpression("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(",no"))
        << "in the interface's network: " << lines[0].toStdString();

    // By a range: the same devices, and the first also over Modbus TCP.
    r = discover(
        {"--discover", "--interface", "tch0", "--seconds", "0.5", "--range", "10.82.0.16/29"},
        &host);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("10.82.0.20,\"EtherNet/IP, Modbus TCP\",")) << r.out.toStdString();
    // Still the header and two lines: a device that answers over both protocols is merged into one
    // line, not listed twice.
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts).size(), 3) << r.out.toStdString();
}

// A device still on its factory address, outside every network of the host, answers a probe
// that the host sends by a route of the test's own: its line says so, and its name, which a
// spreadsheet would run, comes quoted as text.
TEST(DiscoverCommandTest, ADeviceOutsideTheHostsNetworksIsMarkedOffLink) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    const NetnsPair net({"ohost", "toh0", "10.84.0.1/24"},
                        {"odev", "tod0", "192.168.1.20/24", "02:54:57:00:00:01"});
    ASSERT_TRUE(net.ok()) << net.error();
    const NetNamespace &host = net.host(), &devices = net.device();
    // Both directions need a route, since neither end has an address in the other's network.
    // Without the second one the device could not send its answers back to 10.84.0.1.
    ASSERT_TRUE(host.Ip("route add 192.168.1.0/24 dev toh0"));
    ASSERT_TRUE(devices.Ip("route add 10.84.0.0/24 dev tod0"));
    SimConfig config = LoopbackSimConfig();
    config.m_mac = DefaultSimMac();
    config.m_listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    config.m_nDiscoveryPort = 44818;
    config.m_nModbusPort = 502;
    config.m_identity.m_strName = "=2+3";
    config.m_strStaticIp = "192.168.1.20";
    config.m_strStaticMask = "255.255.255.0";
    SimThread sim(config, &devices);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();

    const Outcome r = discover(
        {"--discover", "--interface", "toh0", "--seconds", "0.5", "--range", "192.168.1.20"},
        &host);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The whole output is compared, so an extra line or a changed column fails too. The final yes
    // is the off_link mark, and the MAC is the one given to the device's end of the pair, written
    // with dashes.
    EXPECT_EQ(r.out.toStdString(),
              (kHeader + "\n192.168.1.20,\"EtherNet/IP, Modbus TCP\",\"'=2+3\",65520,12,257,1.005,"
                         "0x57000001,0x0000,3,02-54-57-00-00-01,yes\n")
                  .toStdString());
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
