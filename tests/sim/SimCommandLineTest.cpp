/*
 * Runs command lines through the simulator's parser and compares the SimConfig, or the text that
 * comes back, with what a user should get. The tests go through one helper, parse, except the
 * last, which checks the MAC arithmetic for a group of devices. Each parse starts from a fresh
 * SimConfig, so a value left by one case cannot hide a failure in the next.
 */
#include "SimCommandLine.h"

#include <gtest/gtest.h>

namespace {

// The list starts with a program name, as argv does, so the tests write only the options. The text
// pointer may stay null when a test needs only the result; on an error it receives the reason, on
// --help the help text.
SimCommandLineResult parse(const QStringList& args, SimConfig& config, QString* text = nullptr) {
    return ParseSimCommandLine(QStringList{"tarnwick-sim"} + args, config, text);
}

TEST(SimCommandLineTest, DefaultsAreTheDeviceOutOfTheBox) {
    SimConfig c;
    ASSERT_EQ(parse({}, c), SimCommandLineResult::Run);
    EXPECT_EQ(c.m_mac, (std::array<std::uint8_t, 6>{0x02, 0x54, 0x57, 0, 0, 1}));
    // 44818 and 502 are the registered ports of EtherNet/IP and Modbus TCP.
    EXPECT_EQ(c.m_nEipPort, 44818);
    EXPECT_EQ(c.m_nModbusPort, 502);
    EXPECT_EQ(c.m_nBootpIntervalMs, 2000);
    EXPECT_EQ(c.m_nRebootDelayMs, 1000);
    EXPECT_EQ(c.m_protocols, SimProtocols::Both);
    EXPECT_TRUE(c.m_strStaticIp.isEmpty());
}

TEST(SimCommandLineTest, EveryOptionReachesTheConfiguration) {
    SimConfig c;
    ASSERT_EQ(parse({"--mac",
                     "0a:1b:2c:3d:4e:5f",
                     "--count",
                     "5",
                     "--name",
                     "Line 3 adapter",
                     "--revision",
                     "2.7",
                     "--release-date",
                     "12/25/2008",
                     "--protocols",
                     "modbus",
                     "--static-ip",
                     "10.0.0.9",
                     "--static-mask",
                     "255.255.0.0",
                     "--eip-port",
                     "0",
                     "--modbus-port",
                     "1502",
                     "--interval",
                     "0.5",
                     "--reboot-delay",
                     "50",
                     "--apply",
                     "veth-dev0",
                     "--fault-delay",
                     "20",
                     "--fault-cip-busy",
                     "3",
                     "--fault-write-exception",
                     "--fault-mute",
                     "--fault-no-answer"},
                    c),
              SimCommandLineResult::Run);
    EXPECT_EQ(c.m_mac, (std::array<std::uint8_t, 6>{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    EXPECT_EQ(c.m_nCount, 5);
    EXPECT_EQ(c.m_identity.m_strName, "Line 3 adapter");
    EXPECT_EQ(c.m_identity.m_nRevisionMajor, 2);
    EXPECT_EQ(c.m_identity.m_nRevisionMinor, 7);
    // The date is stored as BCD, its decimal digits read as hex digits: 12/25 becomes 0x1225, not
    // 0x0C19, and 2008 becomes 0x2008.
    EXPECT_EQ(c.m_identity.m_wReleaseMonthDay, 0x1225);
    EXPECT_EQ(c.m_identity.m_wReleaseYear, 0x2008);
    EXPECT_EQ(c.m_protocols, SimProtocols::Modbus);
    EXPECT_EQ(c.m_strStaticIp, "10.0.0.9");
    EXPECT_EQ(c.m_strStaticMask, "255.255.0.0");
    EXPECT_EQ(c.m_nEipPort, 0);
    EXPECT_EQ(c.m_nModbusPort, 1502);
    // The option is in seconds and the field in milliseconds, so 0.5 becomes 500. The reboot delay
    // below is in milliseconds on both sides.
    EXPECT_EQ(c.m_nBootpIntervalMs, 500);
    EXPECT_EQ(c.m_nRebootDelayMs, 50);
    EXPECT_EQ(c.m_strApplyInterface, "veth-dev0");
    EXPECT_EQ(c.m_strInterface, "veth-dev0") << "BOOTP runs where the address goes";
    EXPECT_EQ(c.m_faults.m_nDelayMs, 20);
    EXPECT_EQ(c.m_faults.m_nCipBusyCount, 3);
    EXPECT_TRUE(c.m_faults.m_bWriteException && c.m_faults.m_bMute && c.m_faults.m_bNoAnswer);
}

TEST(SimCommandLineTest, BadValuesAreRefusedWithTheOptionNamed) {
    // Several rows sit just past a limit: 1.256 has a minor revision too big for a byte, 65536 is
    // one above the highest port, and sixteen-chars-xx has 16 characters where Linux allows 15 in
    // an interface name. The text nan needs its own row because Qt converts it to a double without
    // an error.
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{"--mac", "02-54-57-00-00"}, "--mac"},
        {{"--mac", "02-54-57-00-00-0G"}, "--mac"},
        {{"--count", "0"}, "--count"},
        {{"--name", ""}, "--name"},
        {{"--name", QString(33, 'x')}, "--name"},
        {{"--revision", "1.256"}, "--revision"},
        {{"--release-date", "2008-12-25"}, "--release-date"},
        {{"--protocols", "profinet"}, "--protocols"},
        {{"--static-ip", "10.0.0"}, "--static-ip"},
        {{"--eip-port", "65536"}, "--eip-port"},
        {{"--interval", "0"}, "--interval"},
        {{"--interval", "nan"}, "--interval"},
        {{"--apply", "-n"}, "--apply"},
        {{"--apply", "eth0;reboot"}, "--apply"},
        {{"--apply", "a/b"}, "--apply"},
        {{"--apply", "sixteen-chars-xx"}, "--apply"},
        {{"--interface", "eth 0"}, "--interface"},
        {{"--fault-cip-busy", "-1"}, "--fault-cip-busy"},
        {{"--no-such-option"}, "no-such-option"},
        {{"stray"}, "stray"},
    };
    for (const auto& [args, named] : cases) {
        SimConfig c;
        QString why;
        EXPECT_EQ(parse(args, c, &why), SimCommandLineResult::Error)
            << args.join(' ').toStdString();
        // Only the option's name is looked for, so the wording of a message can change freely.
        EXPECT_TRUE(why.contains(named)) << why.toStdString();
    }
}

TEST(SimCommandLineTest, HelpDescribesEveryOption) {
    SimConfig c;
    QString help;
    ASSERT_EQ(parse({"--help"}, c, &help), SimCommandLineResult::Help);
    for (const char* option :
         {"--mac", "--count", "--name", "--revision", "--release-date", "--protocols",
          "--static-ip", "--eip-port", "--modbus-port", "--interval", "--reboot-delay", "--apply",
          "--fault-no-answer", "--fault-delay", "--fault-write-exception", "--fault-cip-busy",
          "--fault-mute"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

// The index is added to the MAC as to one big number. 57-FF-FF-FE plus 3 gives 58-00-00-01, so the
// carry has to run past the last three bytes.
TEST(SimCommandLineTest, ConsecutiveMacsCarryAcrossBytes) {
    EXPECT_EQ(SimMacAt({0x02, 0x54, 0x57, 0x00, 0x00, 0xFF}, 1),
              (std::array<std::uint8_t, 6>{0x02, 0x54, 0x57, 0x00, 0x01, 0x00}));
    EXPECT_EQ(SimMacAt({0x02, 0x54, 0x57, 0xFF, 0xFF, 0xFE}, 3),
              (std::array<std::uint8_t, 6>{0x02, 0x54, 0x58, 0x00, 0x00, 0x01}));
}

} // namespace
