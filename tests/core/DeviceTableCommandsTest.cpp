/*
 * Runs the add, check, assign, rebind and reset commands against a model with a fake host, and
 * compares both the outcome they return and what they leave behind. What they leave is read in two
 * places: the setup list, flattened to text, and the raw bytes of the messages handed to the
 * sender. The fixture fills the list directly, so a message in the sender comes from the command
 * under test. Where the order of sending and changing the table matters, a second sender takes the
 * place of the first and notes the row count at the moment of the send. Most refusals are checked
 * by comparing the table with a snapshot taken before the call.
 */
#include "core/CDeviceTableCommands.h"
#include "core/CTarnwickModel.h"
#include "support/FakeHostNetwork.h"
#include "support/QtPrinters.h"
#include "support/RecordingSender.h"
#include "support/TableRows.h"

#include <gtest/gtest.h>

namespace {

using Add = CDeviceTableCommands::AddOutcome;
using Assign = CDeviceTableCommands::AssignOutcome;
using tablerows::Ip;
using tablerows::Mac;

// Notes the number of setup rows at each send, to tell which comes first.
struct RowsAtSend : CBootpSender {
    explicit RowsAtSend(CTarnwickModel& m) : model(m) {}
    bool Send(std::span<const std::uint8_t> bytes, const ReplyRoute& route) override {
        // A route other than broadcast fails the test and reports the message as not sent, so
        // neither the row count nor the message is recorded for it.
        if (route.m_kind != ReplyRoute::Kind::Broadcast) {
            ADD_FAILURE() << "the table commands answer no request";
            return false;
        }
        // The count is read while the command is still running. When one row is added to an empty
        // table, 0 here means that the send came first and 1 that the row did.
        rows.push_back(model.setupList().count());
        sent.push_back(BootpMessage::FromDatagram(bytes.data(), bytes.size()));
        return true;
    }
    CTarnwickModel& model;
    std::vector<int> rows;
    std::vector<BootpMessage> sent;
};

class DeviceTableCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.adapters = {
            FakeHostNetwork::adapter("eth0", 4, "192.168.0.2", "255.255.0.0", "192.168.0.1")};
        model.SetSender(&sender);
        model.ListAdapterNames();
        model.LoadAdapterParams(0);
    }
    // Writes straight to the list, past the commands, so nothing is sent. The default xid is
    // 0xF13203CA, which appears in a message low byte first as CA 03 32 F1.
    void row(const QString& mac, const QString& ip, const QString& xid = "4046586826") {
        tablerows::Append(model.setupList(), {mac, ip, "255.255.255.0", "192.168.0.1"}, xid);
    }
    // Gives one string for each row, with the one-based row number first and then MAC, IP, mask,
    // gateway and xid. Comparing two results therefore shows a renumbered row as well as a changed
    // one.
    QStringList table() {
        QStringList rows;
        const auto& list = model.setupList();
        for (int i = 0; i < list.count(); ++i) {
            // The binding's own columns; the Status column is not the binding.
            const tablerows::Shown shown = tablerows::ShownRow(list, i);
            // The end of the range is exclusive, so the columns stop just before ColStatus.
            rows
                << QStringList(shown.begin(), shown.begin() + CSetupListModel::ColStatus).join('|');
        }
        return rows;
    }
    std::vector<int> sentMacLastBytes() {
        std::vector<int> out;
        for (const auto& s : sender.sent)
            out.push_back(s.message.bytes[33]);
        return out;
    }

    // Members are built in the order they are declared: the host has to exist before the model
    // takes its address, and the model before the commands are given it.
    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingSender sender;
    CDeviceTableCommands commands{model};
};

// The outcome follows from two lookups, one for the IP and one for the MAC. One hit names what is
// taken. Two hits give Ignored, whether they fall in the same row or in two different ones.
TEST_F(DeviceTableCommandsTest, AddNewDeviceDecisions) {
    struct Case {
        const char* what;
        const char* mac;
        const char* ip;
        Add outcome;
        // Null for the cases that add no row; it is read only when the outcome is Added.
        const char* stored; // the MAC text of the new row
    };
    const Case cases[] = {
        {"new pair", "0A-1B-2C-3D-4E-5F", "192.168.0.10", Add::Added, "0A-1B-2C-3D-4E-5F"},
        {"IP taken, new MAC", "0A-1B-2C-3D-4E-60", "192.168.0.20", Add::IpTaken, nullptr},
        {"MAC taken, new IP", "00-00-00-00-00-01", "192.168.0.30", Add::MacTaken, nullptr},
        {"exact pair of a row", "00-00-00-00-00-01", "192.168.0.20", Add::Ignored, nullptr},
        {"IP in one row, MAC in another", "00-00-00-00-00-01", "192.168.0.21", Add::Ignored,
         nullptr},
        {"one-digit octets are the bound MAC", "0-0-0-0-0-1", "192.168.0.40", Add::MacTaken,
         nullptr},
        {"colons and lower case are the bound MAC", "00:00:00:00:00:02", "192.168.0.40",
         Add::MacTaken, nullptr},
        {"one-digit octets stored in the one form", "a-1b-2c-3d-4e-5f", "192.168.0.40", Add::Added,
         "0A-1B-2C-3D-4E-5F"},
        {"digits only stored in the one form", "0a1b2c3d4e5f", "192.168.0.40", Add::Added,
         "0A-1B-2C-3D-4E-5F"},
    };
    for (const Case& c : cases) {
        // Each case starts again from the same two rows. Three cases add 0A-1B-2C-3D-4E-5F, so a
        // row left over from the first would turn the later ones into MacTaken.
        model.setupList().ClearSetupRows();
        sender.sent.clear();
        row("00-00-00-00-00-01", "192.168.0.20");
        row("00-00-00-00-00-02", "192.168.0.21");
        const auto before = table();
        const Add outcome =
            commands.AddNewDevice(tablerows::Entry({c.mac, c.ip, "255.255.255.0", "192.168.0.1"}));
        EXPECT_EQ(outcome, c.outcome) << c.what;
        if (c.outcome == Add::Added) {
            // Stops the test here if the row is missing, because the next check reads index 2.
            ASSERT_EQ(table().size(), 3) << c.what;
            EXPECT_EQ(table()[2],
                      QString("3|%1|%2|255.255.255.0|192.168.0.1|4046586826").arg(c.stored, c.ip))
                << c.what;
            ASSERT_EQ(sender.sent.size(), 1u) << c.what;
            EXPECT_EQ(sender.sent[0].interfaceIndex, 4) << "the chosen interface";
            // Bytes 4 to 7 are the xid, low byte first. The reply carries the same number that the
            // new row shows in its last column.
            const auto& b = sender.sent[0].message.bytes;
            EXPECT_EQ(std::vector<int>(b.begin() + 4, b.begin() + 8),
                      std::vector<int>({0xCA, 0x03, 0x32, 0xF1}));
            // The hardware address starts at byte 28. It is compared with the stored form, so an
            // entry typed as a-1b-2c-3d-4e-5f must be sent to 0A 1B 2C 3D 4E 5F.
            const MacAddress sentTo = MacAddress::FromLenientText(QString::fromLatin1(c.stored));
            EXPECT_EQ(std::vector<int>(b.begin() + 28, b.begin() + 34),
                      std::vector<int>(sentTo.octets().begin(), sentTo.octets().end()))
                << c.what;
        } else {
            EXPECT_EQ(table(), before) << c.what;
            EXPECT_TRUE(sender.sent.empty()) << c.what;
        }
    }
}

// The checks the windows ask before they close: what the command would meet, and who holds
// what, with nothing sent and nothing changed.
TEST_F(DeviceTableCommandsTest, ChecksNameTheOutcomeAndTheHoldersWithoutActing) {
    // These become rows 0, 1 and 2. With three of them, the row holding the address and the row
    // holding the MAC can differ in a way the cases can tell apart.
    row("00-00-00-00-00-01", "192.168.0.20");
    row("00-00-00-00-00-02", "192.168.0.21");
    row("00-00-00-00-00-03", "192.168.0.22");
    const auto before = table();

    using AddCheck = CDeviceTableCommands::AddCheck;
    struct AddCase {
        const char* mac;
        const char* ip;
        AddCheck check;
        int ipRow, macRow;
    };
    const AddCase adds[] = {
        {"00-00-00-00-00-09", "192.168.0.99", AddCheck::Free, -1, -1},
        {"00-00-00-00-00-09", "192.168.0.21", AddCheck::IpTaken, 1, -1},
        {"00-00-00-00-00-03", "192.168.0.99", AddCheck::MacTaken, -1, 2},
        {"0-0-0-0-0-3", "192.168.0.99", AddCheck::MacTaken, -1, 2},
        {"00-00-00-00-00-02", "192.168.0.21", AddCheck::AlreadyBound, 1, 1},
        {"0:0:0:0:0:2", "192.168.0.21", AddCheck::AlreadyBound, 1, 1},
        {"00-00-00-00-00-03", "192.168.0.20", AddCheck::HeldApart, 0, 2},
    };
    for (const AddCase& c : adds) {
        const auto v = commands.CheckAdd(tablerows::Entry({c.mac, c.ip, "255.255.255.0", ""}));
        EXPECT_EQ(v.m_check, c.check) << c.mac << " " << c.ip;
        EXPECT_EQ(v.m_nIpRow, c.ipRow) << c.mac << " " << c.ip;
        EXPECT_EQ(v.m_nMacRow, c.macRow) << c.mac << " " << c.ip;
    }

    struct AssignCase {
        const char* mac;
        const char* ip;
        Assign outcome;
        int ipRow, macRow;
        const char* boundIp;
    };
    const AssignCase assigns[] = {
        {"00-00-00-00-00-09", "192.168.0.99", Assign::Added, -1, -1, ""},
        {"00-00-00-00-00-09", "192.168.0.21", Assign::IpTaken, 1, -1, ""},
        {"00-00-00-00-00-03", "192.168.0.99", Assign::MacBoundElsewhere, -1, 2, "192.168.0.22"},
        {"00-00-00-00-00-02", "192.168.0.21", Assign::Resent, 1, 1, "192.168.0.21"},
        // Bound elsewhere, and the new address is another device's: the address decides.
        {"00-00-00-00-00-03", "192.168.0.20", Assign::IpTaken, 0, 2, "192.168.0.22"},
    };
    for (const AssignCase& c : assigns) {
        const auto v = commands.CheckAssign(Mac(c.mac), Ip(c.ip));
        EXPECT_EQ(v.m_outcome, c.outcome) << c.mac << " " << c.ip;
        EXPECT_EQ(v.m_nIpRow, c.ipRow) << c.mac << " " << c.ip;
        EXPECT_EQ(v.m_nMacRow, c.macRow) << c.mac << " " << c.ip;
        // The bound address is read only when a row holds the MAC; without one there is no binding
        // to report.
        EXPECT_EQ(v.m_nMacRow >= 0 ? v.m_boundIp.toText() : QString(), c.boundIp)
            << c.mac << " " << c.ip;
    }
    EXPECT_EQ(table(), before);
    EXPECT_TRUE(sender.sent.empty());
}

TEST_F(DeviceTableCommandsTest, ReplyLeavesBeforeTheRowIsAdded) {
    RowsAtSend probe(model);
    model.SetSender(&probe);
    commands.AddNewDevice(
        tablerows::Entry({"0A-1B-2C-3D-4E-5F", "192.168.0.10", "255.255.255.0", ""}));
    // The single send saw an empty table, although the row is there once the call returns.
    EXPECT_EQ(probe.rows, std::vector<int>({0}));
    EXPECT_EQ(model.setupList().count(), 1);
}

TEST_F(DeviceTableCommandsTest, AssignFromRequestDecisions) {
    row("00-1A-2B-3C-4D-5E", "192.168.0.10");
    row("00-1A-2B-3C-4D-6F", "192.168.0.11");
    // Reads the list of sent messages at the time of the call. The steps below clear that list
    // between them, so index 0 is the message of the current step.
    const auto bytesAt = [this](std::size_t i, int offset, int length) {
        const auto& b = sender.sent.at(i).message.bytes;
        return std::vector<int>(b.begin() + offset, b.begin() + offset + length);
    };

    // Free address: the reply carries the request's xid, the row the host's mask and gateway.
    EXPECT_EQ(commands.AssignFromRequest(Mac("00-1A-2B-3C-4D-70"), Ip("192.168.0.12"), 67305985u)
                  .m_outcome,
              Assign::Added);
    ASSERT_EQ(sender.sent.size(), 1u);
    // 67305985 is 0x04030201, so low byte first it reads 1, 2, 3, 4.
    EXPECT_EQ(bytesAt(0, 4, 4), std::vector<int>({1, 2, 3, 4}));
    // Byte 240 holds option code 1 and byte 241 its length, 4, so the mask itself starts at 242.
    EXPECT_EQ(bytesAt(0, 242, 4), std::vector<int>({255, 255, 0, 0}));
    EXPECT_EQ(table().last(), "3|00-1A-2B-3C-4D-70|192.168.0.12|255.255.0.0|192.168.0.1|67305985");

    // Another device's address is refused.
    sender.sent.clear();
    EXPECT_EQ(
        commands.AssignFromRequest(Mac("00-1A-2B-3C-4D-70"), Ip("192.168.0.10"), 1u).m_outcome,
        Assign::IpTaken);
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_EQ(table().size(), 3);

    // The existing binding is sent again as its row has it, with the request's xid; no row
    // is added. The host's mask is 255.255.0.0, the row's 255.255.255.0.
    tablerows::Replace(model.setupList(), 0,
                       {"00-1A-2B-3C-4D-5E", "192.168.0.10", "255.255.255.0", "192.168.0.7"},
                       "4046586826");
    const auto resent =
        commands.AssignFromRequest(Mac("00-1A-2B-3C-4D-5E"), Ip("192.168.0.10"), 9u);
    EXPECT_EQ(resent.m_outcome, Assign::Resent);
    EXPECT_EQ(resent.m_nMacRow, 0);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(bytesAt(0, 4, 4), std::vector<int>({9, 0, 0, 0}));
    EXPECT_EQ(bytesAt(0, 16, 4), std::vector<int>({192, 168, 0, 10}));
    EXPECT_EQ(bytesAt(0, 24, 4), std::vector<int>({192, 168, 0, 7}));
    // Options 1 and 3 follow each other, six bytes each, and both take their values from the row.
    EXPECT_EQ(bytesAt(0, 240, 12),
              std::vector<int>({1, 4, 255, 255, 255, 0, 3, 4, 192, 168, 0, 7}));
    EXPECT_EQ(table().size(), 3);

    // A bound MAC with a new free address: nothing changes, nothing is sent, and the
    // verdict names the row that holds it.
    sender.sent.clear();
    const auto before = table();
    const auto elsewhere =
        commands.AssignFromRequest(Mac("00-1A-2B-3C-4D-5E"), Ip("192.168.0.99"), 9u);
    EXPECT_EQ(elsewhere.m_outcome, Assign::MacBoundElsewhere);
    // This is a zero-based row, the same kind of number that RebindFromRequest takes as its first
    // argument.
    EXPECT_EQ(elsewhere.m_nMacRow, 0);
    EXPECT_EQ(elsewhere.m_boundIp.toText(), "192.168.0.10");
    EXPECT_EQ(table(), before);
    EXPECT_TRUE(sender.sent.empty());
}

TEST_F(DeviceTableCommandsTest, RebindMovesTheOneRowOrRefusesWithoutActing) {
    row("00-1A-2B-3C-4D-5E", "192.168.0.10");
    row("00-1A-2B-3C-4D-6F", "192.168.0.11");
    const auto before = table();
    using Rebind = CDeviceTableCommands::RebindOutcome;

    // Another row's address, a row that is gone, a row holding another MAC: refused.
    EXPECT_EQ(commands.RebindFromRequest(0, Mac("00-1A-2B-3C-4D-5E"), Ip("192.168.0.11"), 5u),
              Rebind::IpTaken);
    // Only rows 0 and 1 exist, so 2 is just past the end.
    EXPECT_EQ(commands.RebindFromRequest(2, Mac("00-1A-2B-3C-4D-5E"), Ip("192.168.0.12"), 5u),
              Rebind::NotBound);
    // Row 1 exists but belongs to the device ending in 6F. The MAC is matched against the row as
    // well as the number, so a number that has gone stale cannot move another device's binding.
    EXPECT_EQ(commands.RebindFromRequest(1, Mac("00-1A-2B-3C-4D-5E"), Ip("192.168.0.12"), 5u),
              Rebind::NotBound);
    EXPECT_EQ(table(), before);
    EXPECT_TRUE(sender.sent.empty());

    // Moved: the row keeps its number and takes the host's mask and gateway and the
    // request's xid; the assigned reply follows.
    RowsAtSend probe(model);
    model.SetSender(&probe);
    EXPECT_EQ(
        commands.RebindFromRequest(0, Mac("00-1A-2B-3C-4D-5E"), Ip("192.168.0.12"), 67305985u),
        Rebind::Rebound);
    // The row is changed in place: it is still number 1, and the second row keeps its own mask and
    // xid.
    EXPECT_EQ(table(),
              QStringList({"1|00-1A-2B-3C-4D-5E|192.168.0.12|255.255.0.0|192.168.0.1|67305985",
                           "2|00-1A-2B-3C-4D-6F|192.168.0.11|255.255.255.0|192.168.0.1|"
                           "4046586826"}));
    ASSERT_EQ(probe.sent.size(), 1u);
    const auto& b = probe.sent[0].bytes;
    EXPECT_EQ(std::vector<int>(b.begin() + 4, b.begin() + 8), std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(std::vector<int>(b.begin() + 16, b.begin() + 20),
              std::vector<int>({192, 168, 0, 12}));
    EXPECT_EQ(std::vector<int>(b.begin() + 240, b.begin() + 252),
              std::vector<int>({1, 4, 255, 255, 0, 0, 3, 4, 192, 168, 0, 1}));

    // The old address is free now and the device has one binding.
    EXPECT_EQ(commands.CheckAssign(Mac("00-1A-2B-3C-4D-5E"), Ip("192.168.0.12")).m_outcome,
              Assign::Resent);
    // A different MAC asks for the address the row has left, which shows that the old binding no
    // longer holds it.
    EXPECT_EQ(
        commands.CheckAdd(tablerows::Entry({"00-1A-2B-3C-4D-99", "192.168.0.10", "", ""})).m_check,
        CDeviceTableCommands::AddCheck::Free);
    EXPECT_EQ(model.setupList().RowsWithMac(Mac("00-1A-2B-3C-4D-5E")), std::vector<int>({0}));
}

TEST_F(DeviceTableCommandsTest, ResetFromTheWindowRemovesEveryRowOfTheMacThenSends) {
    row("0A-1B-2C-3D-4E-5F", "192.168.0.10");
    row("00-00-00-00-00-01", "192.168.0.11");
    row("A-1B-2C-3D-4E-5F", "192.168.0.12");  // the same device in one-digit octets
    row("0a-1b-2c-3d-4e-5f", "192.168.0.13"); // and in lower case
    // Without its separators, A-1B-2C-3D-4E-5F is A1B2C3D4E5F, and reading that in pairs gives A1
    // B2 C3 D4 E5 F. This row must survive the reset, which shows that MACs are matched by octet.
    row("A1-B2-C3-D4-E5-0F", "192.168.0.14"); // what a reading by digit pairs would make
    RowsAtSend probe(model);
    model.SetSender(&probe);

    commands.ResetDevice(MacAddress({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    // Five rows less the three spellings of the device leave two at the time of the send.
    EXPECT_EQ(probe.rows, std::vector<int>({2})) << "rows are removed before the reset is sent";
    // The remaining rows were numbers 2 and 5 and are now 1 and 2, so numbers close up after a
    // removal.
    EXPECT_EQ(
        table(),
        QStringList({"1|00-00-00-00-00-01|192.168.0.11|255.255.255.0|192.168.0.1|4046586826",
                     "2|A1-B2-C3-D4-E5-0F|192.168.0.14|255.255.255.0|192.168.0.1|4046586826"}));
    // One reset goes out for the device, however many rows it had.
    ASSERT_EQ(probe.sent.size(), 1u);
    const auto& b = probe.sent[0].bytes;
    EXPECT_EQ(std::vector<int>(b.begin() + 28, b.begin() + 34),
              std::vector<int>({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    EXPECT_EQ(probe.sent[0].bytes[242], 9);

    // A MAC that no row holds is still sent.
    commands.ResetDevice(MacAddress({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(probe.sent.size(), 2u);
    EXPECT_EQ(table().size(), 2);
    EXPECT_EQ(probe.sent[1].bytes[28], 0xAA);
}

// The menu's reset goes where the row's replies go: "A-1B-…" is 0A:1B:…, not A1:B2:….
TEST_F(DeviceTableCommandsTest, ResetFromTheMenuSendsThenRemovesTheSelectedRowOnly) {
    // With an empty table there is nothing to select, and the command returns false without
    // sending.
    EXPECT_FALSE(commands.ResetSelected());
    row("0A-1B-2C-3D-4E-5F", "192.168.0.10");
    row("A-1B-2C-3D-4E-5F", "192.168.0.12");
    row("0-0-0-0-0-1", "192.168.0.13");
    EXPECT_FALSE(commands.ResetSelected()) << "no row selected";
    EXPECT_TRUE(sender.sent.empty());
    RowsAtSend probe(model);
    model.SetSender(&probe);
    // Selection is zero-based, so this is the one-digit spelling and not the first row, which
    // holds the same MAC.
    model.setupList().SelectRow(1);
    EXPECT_TRUE(commands.ResetSelected());
    // All three rows are still there during the send, the opposite order to ResetDevice.
    EXPECT_EQ(probe.rows, std::vector<int>({3})) << "the menu sends first";
    // The removal moved 0-0-0-0-0-1 from row 2 to row 1, so the same number now selects another
    // device.
    model.setupList().SelectRow(1);
    EXPECT_TRUE(commands.ResetSelected());
    ASSERT_EQ(probe.sent.size(), 2u);
    const auto chaddr = [&](int i) {
        const auto& b = probe.sent[i].bytes;
        return std::vector<int>(b.begin() + 28, b.begin() + 34);
    };
    EXPECT_EQ(chaddr(0), std::vector<int>({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    EXPECT_EQ(chaddr(1), std::vector<int>({0, 0, 0, 0, 0, 1}));
    // The first row stays although its MAC equals that of the first row reset: the menu removes by
    // selection, where ResetDevice removes by MAC.
    EXPECT_EQ(
        table(),
        QStringList({"1|0A-1B-2C-3D-4E-5F|192.168.0.10|255.255.255.0|192.168.0.1|4046586826"}));
}

} // namespace
