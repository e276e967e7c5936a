#include "core/CDeviceTableCommands.h"
#include "core/CTarnwickModel.h"
#include "support/FakeHostNetwork.h"
#include "support/RecordingSender.h"

#include <gtest/gtest.h>

namespace {

using Add = CDeviceTableCommands::AddOutcome;
using Assign = CDeviceTableCommands::AssignOutcome;

// Notes the number of setup rows at each send, to tell which comes first.
struct RowsAtSend : CBootpSender {
    explicit RowsAtSend(CTarnwickModel& m) : model(m) {}
    void SendDatagram(const BootpMessage& message, int) override {
        rows.push_back(model.setupList().count());
        sent.push_back(message);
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
    void row(const QString& mac, const QString& ip, const QString& xid = "4046586826") {
        model.setupList().AppendSetupRow({mac, ip, "255.255.255.0", "192.168.0.1"}, xid);
    }
    QStringList table() {
        QStringList rows;
        const auto& list = model.setupList();
        for (int i = 0; i < list.count(); ++i)
            rows << QStringList(list.row(i).begin(), list.row(i).end()).join('|');
        return rows;
    }
    std::vector<int> sentMacLastBytes() {
        std::vector<int> out;
        for (const auto& s : sender.sent)
            out.push_back(s.message.bytes[33]);
        return out;
    }

    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingSender sender;
    CDeviceTableCommands commands{model};
};

TEST_F(DeviceTableCommandsTest, AddNewDeviceDecisions) {
    struct Case {
        const char* what;
        const char* mac;
        const char* ip;
        Add outcome;
    };
    const Case cases[] = {
        {"new pair", "0A-1B-2C-3D-4E-5F", "192.168.0.10", Add::Added},
        {"IP taken, new MAC", "0A-1B-2C-3D-4E-60", "192.168.0.20", Add::IpTaken},
        {"MAC taken, new IP", "00-00-00-00-00-01", "192.168.0.30", Add::MacTaken},
        {"exact pair of a row", "00-00-00-00-00-01", "192.168.0.20", Add::Ignored},
        {"IP in one row, MAC in another", "00-00-00-00-00-01", "192.168.0.21", Add::Ignored},
        {"one-digit octet is its own text", "0-0-0-0-0-1", "192.168.0.40", Add::Added},
    };
    for (const Case& c : cases) {
        model.setupList().ClearSetupRows();
        sender.sent.clear();
        row("00-00-00-00-00-01", "192.168.0.20");
        row("00-00-00-00-00-02", "192.168.0.21");
        const auto before = table();
        const Add outcome = commands.AddNewDevice({c.mac, c.ip, "255.255.255.0", "192.168.0.1"});
        EXPECT_EQ(outcome, c.outcome) << c.what;
        if (c.outcome == Add::Added) {
            ASSERT_EQ(table().size(), 3) << c.what;
            EXPECT_EQ(table()[2],
                      QString("3|%1|%2|255.255.255.0|192.168.0.1|4046586826").arg(c.mac, c.ip))
                << c.what;
            ASSERT_EQ(sender.sent.size(), 1u) << c.what;
            EXPECT_EQ(sender.sent[0].interfaceIndex, 4) << "the chosen interface";
            const auto& b = sender.sent[0].message.bytes;
            EXPECT_EQ(std::vector<int>(b.begin() + 4, b.begin() + 8),
                      std::vector<int>({0xCA, 0x03, 0x32, 0xF1}));
        } else {
            EXPECT_EQ(table(), before) << c.what;
            EXPECT_TRUE(sender.sent.empty()) << c.what;
        }
    }
}

TEST_F(DeviceTableCommandsTest, ReplyLeavesBeforeTheRowIsAdded) {
    RowsAtSend probe(model);
    model.SetSender(&probe);
    commands.AddNewDevice({"0A-1B-2C-3D-4E-5F", "192.168.0.10", "255.255.255.0", ""});
    EXPECT_EQ(probe.rows, std::vector<int>({0}));
    EXPECT_EQ(model.setupList().count(), 1);
}

TEST_F(DeviceTableCommandsTest, AssignFromRequestDecisions) {
    row("00-1A-2B-3C-4D-5E", "192.168.0.10");
    row("00-1A-2B-3C-4D-6F", "192.168.0.11");

    // Free address: the reply carries the request's xid, the row the host's mask and gateway.
    EXPECT_EQ(commands.AssignFromRequest("00-1A-2B-3C-4D-70", "192.168.0.12", "67305985"),
              Assign::Added);
    ASSERT_EQ(sender.sent.size(), 1u);
    const auto& b = sender.sent[0].message.bytes;
    EXPECT_EQ(std::vector<int>(b.begin() + 4, b.begin() + 8), std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(std::vector<int>(b.begin() + 242, b.begin() + 246),
              std::vector<int>({255, 255, 0, 0}));
    EXPECT_EQ(table().last(), "3|00-1A-2B-3C-4D-70|192.168.0.12|255.255.0.0|192.168.0.1|67305985");

    // Another device's address is refused.
    sender.sent.clear();
    EXPECT_EQ(commands.AssignFromRequest("00-1A-2B-3C-4D-70", "192.168.0.10", "1"),
              Assign::IpTaken);
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_EQ(table().size(), 3);

    // The existing binding is sent again, and no row is added.
    EXPECT_EQ(commands.AssignFromRequest("00-1A-2B-3C-4D-5E", "192.168.0.10", "9"), Assign::Resent);
    EXPECT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(table().size(), 3);

    // A bound MAC with a new free address gets a second row.
    EXPECT_EQ(commands.AssignFromRequest("00-1A-2B-3C-4D-5E", "192.168.0.99", "9"), Assign::Added);
    EXPECT_EQ(table().size(), 4);
}

TEST_F(DeviceTableCommandsTest, ResetFromTheWindowRemovesEveryRowOfTheMacThenSends) {
    row("0A-1B-2C-3D-4E-5F", "192.168.0.10");
    row("00-00-00-00-00-01", "192.168.0.11");
    row("0A-1B-2C-3D-4E-5F", "192.168.0.12");
    row("0a-1b-2c-3d-4e-5f", "192.168.0.13"); // lower case is another text
    RowsAtSend probe(model);
    model.SetSender(&probe);

    commands.ResetDevice("0A1B2C3D4E5F");
    EXPECT_EQ(probe.rows, std::vector<int>({2})) << "rows are removed before the reset is sent";
    EXPECT_EQ(
        table(),
        QStringList({"1|00-00-00-00-00-01|192.168.0.11|255.255.255.0|192.168.0.1|4046586826",
                     "2|0a-1b-2c-3d-4e-5f|192.168.0.13|255.255.255.0|192.168.0.1|4046586826"}));
    ASSERT_EQ(probe.sent.size(), 1u);
    EXPECT_EQ(probe.sent[0].bytes[28], 0x0A);
    EXPECT_EQ(probe.sent[0].bytes[242], 9);

    // A MAC that no row holds, and an empty one, are still sent.
    commands.ResetDevice("AABBCCDDEEFF");
    commands.ResetDevice("");
    EXPECT_EQ(probe.sent.size(), 3u);
    EXPECT_EQ(table().size(), 2);
    EXPECT_EQ(probe.sent[2].bytes[28], 0);
}

TEST_F(DeviceTableCommandsTest, ResetFromTheMenuSendsThenRemovesTheSelectedRowOnly) {
    EXPECT_FALSE(commands.ResetSelected());
    row("0A-1B-2C-3D-4E-5F", "192.168.0.10");
    row("0A-1B-2C-3D-4E-5F", "192.168.0.12");
    EXPECT_FALSE(commands.ResetSelected()) << "no row selected";
    EXPECT_TRUE(sender.sent.empty());
    model.setupList().SelectRow(1);
    RowsAtSend probe(model);
    model.SetSender(&probe);
    EXPECT_TRUE(commands.ResetSelected());
    EXPECT_EQ(probe.rows, std::vector<int>({2})) << "the menu sends first";
    EXPECT_EQ(probe.sent[0].bytes[33], 0x5F);
    EXPECT_EQ(
        table(),
        QStringList({"1|0A-1B-2C-3D-4E-5F|192.168.0.10|255.255.255.0|192.168.0.1|4046586826"}));
}

} // namespace
