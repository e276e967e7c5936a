/*
 * Fixes the defaults and ranges of DeviceSettings and how DeviceSettingsFile keeps them. The file
 * tests save settings or write raw keys into a file in a temporary folder, then Load it; a value
 * that does not read falls back to its own default and leaves its neighbours alone. The text
 * parsers return an empty optional instead, so that their caller can refuse the input.
 * ToReplyOptions turns loaded settings into the form the server uses, and that step is checked on
 * the same files.
 */
#include "core/DeviceSettings.h"
#include "core/RelayCheck.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Tests below rely on these numbers: a bad discovery time, for example, is expected to load as
// 1000.
TEST(DeviceSettings, DefaultsAreTheClientsOwnWaits) {
    const DeviceSettings defaults;
    EXPECT_EQ(defaults.m_nModbusWaitMs, 50);
    EXPECT_EQ(defaults.m_nEipBoundMs, 500);
    EXPECT_EQ(defaults.m_nDiscoveryListenMs, 1000);
}

// The discovery's collection time has bounds of its own, and --device-timeout, which sets
// the waits for a device's answer, leaves it as it is.
TEST(DeviceSettings, DiscoveryListenTimeIsKeptWithinItsOwnBounds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DeviceSettingsFile file(dir.filePath("settings.conf"));
    // 99 and 60001 lie one step outside the bounds. 10 is refused here although it is the lowest
    // wait allowed for a device's answer.
    const struct {
        const char* kept;
        int loaded;
    } cases[] = {{"100", 100},    {"60000", 60000}, {"2500", 2500}, {"99", 1000},
                 {"60001", 1000}, {"10", 1000},     {"x", 1000}};
    for (const auto& c : cases) {
        {
            // The inner scope matters: QSettings writes the file at the latest in its destructor,
            // and Load must come after that.
            QSettings raw(dir.filePath("settings.conf"), QSettings::IniFormat);
            raw.setValue("devices/discoveryListenMs", c.kept);
        }
        EXPECT_EQ(file.Load().m_nDiscoveryListenMs, c.loaded) << c.kept;
    }
    DeviceSettings s;
    s.m_nDiscoveryListenMs = 3000;
    s.SetDeviceWaits(300);
    EXPECT_EQ(s.m_nDiscoveryListenMs, 3000);
}

TEST(DeviceSettings, KeptValuesComeBackAndBadOnesKeepTheirDefaults) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DeviceSettingsFile file(dir.filePath("settings.conf"));
    EXPECT_EQ(file.Load(), DeviceSettings()) << "nothing kept yet";

    // Both waits differ from their defaults, so a key lost on the way would show.
    DeviceSettings slow;
    slow.m_nModbusWaitMs = 500;
    slow.m_nEipBoundMs = 1500;
    ASSERT_TRUE(file.Save(slow));
    EXPECT_EQ(file.Load(), slow);

    // Each key is judged alone: \"abc\" with \"2000\" keeps the Modbus default of 50 and takes
    // 2000 for EtherNet/IP. 9 and 60001 lie just outside the range, 10 and 60000 just inside.
    const struct {
        const char* modbus;
        const char* eip;
        DeviceSettings expected;
    } cases[] = {
        {"abc", "2000",
         [] {
             DeviceSettings s;
             s.m_nEipBoundMs = 2000;
             return s;
         }()},
        {"9", "60001", DeviceSettings()},
        {"10", "60000",
         [] {
             DeviceSettings s;
             s.m_nModbusWaitMs = 10;
             s.m_nEipBoundMs = 60000;
             return s;
         }()},
        {"-50", "", DeviceSettings()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.modbus) + " / " + c.eip);
        {
            QSettings raw(dir.filePath("settings.conf"), QSettings::IniFormat);
            raw.setValue("devices/modbusAnswerWaitMs", c.modbus);
            raw.setValue("devices/eipAnswerBoundMs", c.eip);
        }
        EXPECT_EQ(file.Load(), c.expected);
    }
}

TEST(DeviceSettings, UserSettingsLiveInTheConfigurationFolder) {
    // Set before any QSettings of this process reads where the configuration is.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // A null array means the variable was not set, which differs from set but empty; the restore
    // below tells the two apart.
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    DeviceSettings kept;
    kept.m_nModbusWaitMs = 250;
    // Kept in a variable rather than asserted here, because a failed ASSERT leaves the test at
    // once and would skip the restore.
    const bool saved = DeviceSettingsFile::User().Save(kept);
    // User is called afresh, so the value has to come back through the file and not from the
    // object that saved it.
    const DeviceSettings loaded = DeviceSettingsFile::User().Load();
    if (before.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", before);
    ASSERT_TRUE(saved);
    EXPECT_EQ(loaded, kept);
    EXPECT_TRUE(QFile::exists(config.filePath("tarnwick/tarnwick.conf")))
        << QDir(config.path())
               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
               .join(' ')
               .toStdString();
}

TEST(DeviceSettings, DeviceTimeoutIsAWholeNumberOfMillisecondsInRange) {
    // Blanks around the number are dropped, but it must be plain decimal digits: \"0x20\" is
    // refused, not read as 32, and \"1.5\" is not rounded.
    const struct {
        const char* text;
        std::optional<int> ms;
    } cases[] = {
        {"200", 200}, {" 75 ", 75}, {"10", 10},  {"60000", 60000}, {"9", {}}, {"60001", {}},
        {"0", {}},    {"-5", {}},   {"1.5", {}}, {"0x20", {}},     {"", {}},  {"ms", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceSettings::ParseWaitMs(c.text), c.ms) << c.text;

    DeviceSettings s;
    s.SetDeviceWaits(300);
    EXPECT_EQ(s.m_nModbusWaitMs, 300);
    EXPECT_EQ(s.m_nEipBoundMs, 300);
}

// The server's three options: DHCP on, a lease without end and the fixed transaction ID
// unless kept otherwise; a kept value out of its range keeps the default.
TEST(DeviceSettings, ReplyOptionsKeepTheirValuesAndDefaults) {
    const ReplyOptions defaults = DeviceSettings().ToReplyOptions();
    EXPECT_TRUE(defaults.m_bDhcp);
    // All 32 bits set is how DHCP writes an infinite lease.
    EXPECT_EQ(defaults.m_nLeaseSeconds, 0xFFFFFFFFu);
    EXPECT_FALSE(defaults.m_bEchoTransactionId);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DeviceSettingsFile file(dir.filePath("settings.conf"));
    DeviceSettings kept;
    // The switches are kept as the numbers 0 and 1 and become bool in ToReplyOptions. All three
    // values differ from the defaults.
    kept.m_nDhcp = 0;
    kept.m_nLeaseSeconds = 3600;
    kept.m_nEchoTransactionId = 1;
    ASSERT_TRUE(file.Save(kept));
    EXPECT_EQ(file.Load(), kept);
    EXPECT_EQ(file.Load().ToReplyOptions(), (ReplyOptions{false, 3600, true, {}}));
    {
        QSettings raw(dir.filePath("settings.conf"), QSettings::IniFormat);
        // Three ways to be wrong: a number that is neither 0 nor 1, a negative lease, and a word
        // where a number belongs.
        raw.setValue("server/dhcp", 2);
        raw.setValue("server/leaseSeconds", -1);
        raw.setValue("server/echoTransactionId", "yes");
    }
    EXPECT_EQ(file.Load().ToReplyOptions(), ReplyOptions());
}

TEST(DeviceSettings, LeaseTimeIsWholeSecondsOrInfinite) {
    // The word \"infinite\" is returned as 0, and so a typed \"0\" is refused instead of quietly
    // giving a lease without end. The upper limit is the largest 32-bit int, which makes
    // 2147483648 the first number too many.
    const struct {
        const char* text;
        std::optional<int> seconds;
    } cases[] = {
        {"3600", 3600},  {" 60 ", 60}, {"1", 1},         {"2147483647", 2147483647},
        {"infinite", 0}, {"0", {}},    {"-1", {}},       {"2147483648", {}},
        {"1h", {}},      {"", {}},     {"Infinite", {}}, {"4294967295", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceSettings::ParseLeaseSeconds(c.text), c.seconds) << c.text;
}

// The trusted relays as --trusted-relays and the settings window take them: strict
// addresses, commas between them, and nothing a reply could never go to.
TEST(DeviceSettings, TrustedRelaysAreAListOfUnicastAddresses) {
    const Ipv4Address a({10, 99, 0, 1}), b({10, 98, 0, 1});
    // Blank text is a valid empty list, but an empty item beside a comma is an error. A repeated
    // address is taken once, at its first place: a, b, a gives a, b. One bad item refuses the
    // whole list, and why names that item.
    const struct {
        const char* text;
        std::vector<Ipv4Address> relays;
        const char* why; // empty: taken
    } cases[] = {
        {"", {}, ""},
        {"  ", {}, ""},
        {"10.99.0.1", {a}, ""},
        {" 10.99.0.1 , 10.98.0.1 ", {a, b}, ""},
        {"10.99.0.1,10.98.0.1,10.99.0.1", {a, b}, ""},
        {"10.99.0.1,", {}, "an empty item in the list"},
        {",10.99.0.1", {}, "an empty item in the list"},
        {"10.99.0.300", {}, "'10.99.0.300' is not an IPv4 address"},
        {"10.99.0.1 10.98.0.1", {}, "'10.99.0.1 10.98.0.1' is not an IPv4 address"},
        {"10.99.0.1;10.98.0.1", {}, "'10.99.0.1;10.98.0.1' is not an IPv4 address"},
        {"10.99.1", {}, "'10.99.1' is not an IPv4 address"},
        {"255.255.255.255", {}, "255.255.255.255 is a broadcast address"},
        {"10.99.0.1,224.0.0.5", {}, "224.0.0.5 is a multicast address"},
        {"127.0.0.1", {}, "127.0.0.1 is a loopback address"},
        {"0.0.0.0", {}, "0.0.0.0 is not a unicast address"},
        {"250.1.2.3", {}, "250.1.2.3 is not a unicast address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Fresh for each case, so an accepted list must leave it empty.
        QString why;
        const auto relays = relaycheck::ParseList(QString::fromLatin1(c.text), &why);
        EXPECT_EQ(why, c.why);
        // The first character of an empty C string is its terminator, so !*c.why is true exactly
        // where the list should be taken.
        EXPECT_EQ(relays.has_value(), !*c.why);
        EXPECT_EQ(relays.value_or(std::vector<Ipv4Address>()), c.relays);
    }
    EXPECT_EQ(relaycheck::ListText({a, b}), "10.99.0.1,10.98.0.1");
}

// The kept list comes back as the server's trusted relays, also when typed into the file by
// hand without quotes; a list that does not read trusts any relay, as the default does.
TEST(DeviceSettings, KeptTrustedRelaysReadBackAndABadListKeepsTheDefault) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("settings.conf");
    const DeviceSettingsFile file(path);
    DeviceSettings kept;
    kept.m_strTrustedRelays = "10.99.0.1,10.98.0.1";
    ASSERT_TRUE(file.Save(kept));
    EXPECT_EQ(file.Load(), kept);
    const std::vector<Ipv4Address> both = {Ipv4Address({10, 99, 0, 1}),
                                           Ipv4Address({10, 98, 0, 1})};
    EXPECT_EQ(file.Load().ToReplyOptions().m_trustedRelays, both);

    const struct {
        const char* line;
        const char* loaded;
    } cases[] = {
        {"trustedRelays=10.99.0.1, 10.98.0.1", "10.99.0.1,10.98.0.1"},
        {"trustedRelays=\" 10.99.0.1 \"", "10.99.0.1"},
        {"trustedRelays=10.99.0.1, 10.98.0.300", ""},
        {"trustedRelays=255.255.255.255", ""},
        {"trustedRelays=", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        {
            // Written as plain text because QSettings would put quotes around a string with
            // commas. The scope closes the file, and so flushes it, before Load.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("[server]\n") + c.line + "\n");
        }
        const DeviceSettings loaded = file.Load();
        EXPECT_EQ(loaded.m_strTrustedRelays, c.loaded);
        // An empty text parses to an empty list, so value() holds for the refused cases too.
        EXPECT_EQ(loaded.ToReplyOptions().m_trustedRelays,
                  relaycheck::ParseList(QString::fromLatin1(c.loaded)).value());
    }
}

} // namespace
