/*
 * Table-driven checks of the warning texts for a BOOTP binding, from single findings up to the
 * question put to the user. Warnings takes the address, mask and gateway as typed, plus the host
 * interface, and yields sentences about the interface's network and the binding's own. Findings
 * takes parsed addresses and covers the binding alone. FindingsReason and SendAnywayQuestion then
 * fold such a list into one text. Comparisons are exact, so wording, punctuation and order of the
 * sentences are all pinned here.
 */
#include "core/BindingCheck.h"
#include "support/BindingRuleCases.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using bindingcheck::HostInterface;

const HostInterface kHost{"tw-host0", "10.90.0.1", "255.255.255.0"};

TEST(BindingCheckTest, WarningsForABindingOnAnInterface) {
    struct Case {
        const char* name;
        const char* ip;
        const char* mask;
        const char* gateway;
        HostInterface host;
        // Compared as a whole list, so order counts: address, gateway, then mask for the
        // interface's checks, with findings on the binding's own network after the interface's.
        QStringList warnings;
    };
    const Case cases[] = {
        {"inside, gateway inside", "10.90.0.20", "255.255.255.0", "10.90.0.254", kHost, {}},
        {"inside, no gateway", "10.90.0.20", "255.255.255.0", "0.0.0.0", kHost, {}},
        {"empty gateway field", "10.90.0.20", "255.255.255.0", "", kHost, {}},
        {"outside",
         "10.91.0.20",
         "255.255.255.0",
         "0.0.0.0",
         kHost,
         {"10.91.0.20 is not in tw-host0's network 10.90.0.0/24."}},
        {"gateway outside",
         "10.90.0.20",
         "255.255.255.0",
         "10.91.0.1",
         kHost,
         {"Gateway 10.91.0.1 is not in tw-host0's network 10.90.0.0/24."}},
        {"network address",
         "10.90.0.0",
         "255.255.255.0",
         "0.0.0.0",
         kHost,
         {"10.90.0.0 is the network address of tw-host0's network 10.90.0.0/24."}},
        {"broadcast address",
         "10.90.0.255",
         "255.255.255.0",
         "0.0.0.0",
         kHost,
         {"10.90.0.255 is the broadcast address of tw-host0's network 10.90.0.0/24."}},
        {"the host's own address",
         "10.90.0.1",
         "255.255.255.0",
         "0.0.0.0",
         kHost,
         {"10.90.0.1 is tw-host0's own address."}},
        {"first and last host of a /24", "10.90.0.254", "255.255.255.0", "10.90.0.2", kHost, {}},
        {"non-contiguous mask",
         "10.90.0.20",
         "255.0.255.0",
         "0.0.0.0",
         kHost,
         {"255.0.255.0 is not a valid subnet mask."}},
        {"all at once, in order",
         "192.168.1.5",
         "255.255.0.255",
         "192.168.1.1",
         kHost,
         {"192.168.1.5 is not in tw-host0's network 10.90.0.0/24.",
          "Gateway 192.168.1.1 is not in tw-host0's network 10.90.0.0/24.",
          "255.255.0.255 is not a valid subnet mask."}},
        {"a wide network, other /16 octets",
         "172.16.200.3",
         "255.255.0.0",
         "172.16.0.1",
         {"eth1", "172.16.4.1", "255.255.0.0"},
         {}},
        {"/31: both addresses are hosts",
         "10.0.0.0",
         "255.255.255.254",
         "0.0.0.0",
         {"p2p", "10.0.0.1", "255.255.255.254"},
         {}},
        {"/31: the next pair is outside",
         "10.0.0.2",
         "255.255.255.254",
         "0.0.0.0",
         {"p2p", "10.0.0.1", "255.255.255.254"},
         {"10.0.0.2 is not in p2p's network 10.0.0.0/31."}},
        {"/32: every other address is outside",
         "10.0.0.2",
         "255.255.255.255",
         "0.0.0.0",
         {"lo1", "10.0.0.1", "255.255.255.255"},
         {"10.0.0.2 is not in lo1's network 10.0.0.1/32."}},
        {"/32 mask in the binding is a valid mask",
         "10.90.0.20",
         "255.255.255.255",
         "0.0.0.0",
         kHost,
         {}},
        {"unknown network: no address",
         "192.168.1.5",
         "255.0.255.0",
         "192.168.1.1",
         {"tw-host0", "", ""},
         {"255.0.255.0 is not a valid subnet mask."}},
        {"unknown network: 0.0.0.0",
         "192.168.1.5",
         "255.255.255.0",
         "192.168.1.1",
         {"tw-host0", "0.0.0.0", "0.0.0.0"},
         {}},
        {"unknown network: a broken mask",
         "192.168.1.5",
         "255.255.255.0",
         "192.168.1.1",
         {"tw-host0", "10.90.0.1", "255.0.255.0"},
         {}},
        {"texts that are no address give no line", "10.90.0", "mask", "gw", kHost, {}},
        {"a wider binding network: both networks speak",
         "10.90.0.20",
         "255.255.0.0",
         "10.91.0.1",
         kHost,
         {"Gateway 10.91.0.1 is not in tw-host0's network 10.90.0.0/24.",
          "Gateway 10.91.0.1 is not in 10.90.0.20's network 10.90.0.0/16."}},
        {"the binding's own broadcast address, inside the interface's network",
         "10.90.0.127",
         "255.255.255.128",
         "0.0.0.0",
         kHost,
         {"10.90.0.127 is the broadcast address of its network 10.90.0.0/25."}},
        {"outside the interface's network and its own network address",
         "10.91.0.0",
         "255.255.255.0",
         "0.0.0.0",
         kHost,
         {"10.91.0.0 is not in tw-host0's network 10.90.0.0/24.",
          "10.91.0.0 is the network address of its network 10.91.0.0/24."}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share one EXPECT_EQ and the loop goes
        // on after a failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bindingcheck::Warnings(c.ip, c.mask, c.gateway, c.host), c.warnings);
    }
}

// The rule every way in shares: with no interface to look at, the window's warnings are the
// binding's own findings, word for word.
TEST(BindingCheckTest, TheBindingsOwnFindings) {
    // A blank address and mask leave no interface network to compare with, so nothing is added to
    // the binding's own findings.
    const HostInterface unknown{"eth0", "", ""};
    for (const bindingrule::Case& c : bindingrule::cases()) {
        SCOPED_TRACE(c.name);
        const auto ip = Ipv4Address::Parse(QString::fromLatin1(c.ip));
        const auto mask = Ipv4Address::Parse(QString::fromLatin1(c.mask));
        const auto gateway = Ipv4Address::Parse(QString::fromLatin1(c.gateway));
        // Must stop the test here, because the lines below dereference all three optionals.
        ASSERT_TRUE(ip && mask && gateway);
        EXPECT_EQ(bindingcheck::Findings(*ip, *mask, *gateway), c.findings);
        // Same case through the text entry point, which has to agree with the parsed one above.
        EXPECT_EQ(bindingcheck::Warnings(c.ip, c.mask, c.gateway, unknown), c.findings);
    }
    // Each sentence loses only its closing full stop and the parts are joined with "; ". The dots
    // inside the addresses stay.
    EXPECT_EQ(bindingcheck::FindingsReason({"255.0.255.0 is not a valid subnet mask.",
                                            "Gateway 10.2.0.1 is not in 10.1.1.5's network."}),
              "255.0.255.0 is not a valid subnet mask; Gateway 10.2.0.1 is not in 10.1.1.5's "
              "network");
    EXPECT_EQ(bindingcheck::FindingsReason({}), "");
}

TEST(BindingCheckTest, TheQuestionAsTheWindowAsksIt) {
    // A single warning keeps the question on its own line, after a space.
    EXPECT_EQ(bindingcheck::SendAnywayQuestion(
                  bindingcheck::Warnings("10.91.0.20", "255.255.255.0", "0.0.0.0", kHost)),
              "10.91.0.20 is not in tw-host0's network 10.90.0.0/24. Send anyway?");
    // From two warnings on, each stands on its own line, separated by CR LF, and the question
    // comes last.
    EXPECT_EQ(bindingcheck::SendAnywayQuestion({"First.", "Second."}),
              "First.\r\nSecond.\r\nSend anyway?");
    // No warnings give an empty text, without the question.
    EXPECT_EQ(bindingcheck::SendAnywayQuestion({}), "");
}

} // namespace
