#include "core/CResetWatch.h"
#include "core/CTarnwickModel.h"
#include "support/FakeHostNetwork.h"
#include "support/QtPrinters.h"
#include "support/RecordingSender.h"
#include "support/TableRows.h"
#include "wire/BootpMessage.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const MacAddress kDevice({0x02, 0x54, 0x57, 0x00, 0x00, 0x01});
const MacAddress kOther({0x02, 0x54, 0x57, 0x00, 0x00, 0x02});

class ResetWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.adapters = {
            FakeHostNetwork::adapter("eth0", 4, "192.168.0.2", "255.255.0.0", "192.168.0.1")};
        model.SetSender(&sender);
        model.ListAdapterNames();
        model.LoadAdapterParams(0);
        model.SetRunning(true);
        watch.SetAnswerWaitMs(200);
        tablerows::Append(model.setupList(), {kDevice.toText(), "192.168.0.10", "", ""}, "1");
        tablerows::Append(model.setupList(), {kOther.toText(), "192.168.0.11", "", ""}, "1");
        tablerows::Append(model.setupList(), {kDevice.toText(), "192.168.0.12", "", ""}, "1");
    }
    // The device's request, as it asks after the reset.
    void ask(const MacAddress& mac) {
        BootpMessage request;
        BuildBootRequest(request, mac, 0x1234);
        model.TakeInDatagram(request.data(), bootp::kMessageSize, 4);
    }
    QStringList ips() {
        QStringList out;
        for (int i = 0; i < model.setupList().count(); ++i)
            out << model.setupList().row(i).m_ip.toText();
        return out;
    }

    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingSender sender;
    CResetWatch watch{model};
};

// The reset device asks again: its rows go before its request is looked up, so the address
// the reset took away is not handed back to it, and Undo brings the rows back.
TEST_F(ResetWatchTest, RowsGoWhenTheResetDeviceAsksAgain) {
    struct Case {
        const char* name;
        bool selected; // the menu's reset of row 2, or the window's of the MAC
        int expected;
        QStringList left;
    };
    const Case cases[] = {
        {"window: every row of the MAC", false, 2, {"192.168.0.11"}},
        {"menu: the selected row only", true, 1, {"192.168.0.10", "192.168.0.11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        while (model.setupList().count() > 3)
            model.setupList().RemoveSetupRow(0);
        sender.sent.clear();
        sender.replies.clear();
        QSignalSpy answered(&watch, &CResetWatch::answered);
        if (c.selected) {
            model.setupList().SelectRow(2);
            ASSERT_TRUE(watch.ResetSelected());
        } else {
            EXPECT_EQ(watch.ResetDevice(kDevice), 2);
        }
        ASSERT_EQ(sender.sent.size(), 1u) << "the reset itself";
        EXPECT_EQ(sender.sent[0].message.bytes[242], 9);
        EXPECT_EQ(model.setupList().count(), 3) << "nothing goes before the device asks";

        ask(kOther);
        EXPECT_EQ(model.setupList().count(), 3) << "another device's request is not the answer";
        ask(kDevice);
        ASSERT_EQ(answered.count(), 1);
        EXPECT_EQ(answered[0][1].toInt(), c.expected);
        EXPECT_EQ(ips(), c.left);
        EXPECT_EQ(watch.pending(), 0);
        // 192.168.0.12 went in both cases; yiaddr is at offset 16.
        for (const auto& s : sender.sent)
            EXPECT_NE(s.message.bytes[19], 12) << "the reset device got the address it lost";
        model.setupUndo().Undo();
        EXPECT_EQ(model.setupList().count(), 3) << "Undo puts the rows back";
    }
}

// A device that is off never asks: after the wait the rows stay, and it is said once.
TEST_F(ResetWatchTest, NoRequestWithinTheWaitKeepsTheRows) {
    QSignalSpy answered(&watch, &CResetWatch::answered);
    QSignalSpy unanswered(&watch, &CResetWatch::unanswered);
    EXPECT_EQ(watch.ResetDevice(kDevice), 2);
    ASSERT_TRUE(unanswered.wait(2000));
    EXPECT_EQ(unanswered.count(), 1);
    EXPECT_EQ(unanswered[0][0].value<MacAddress>(), kDevice);
    EXPECT_EQ(model.setupList().count(), 3);
    // A request after the wait is an ordinary request: it is answered from the kept row.
    ask(kDevice);
    EXPECT_EQ(answered.count(), 0);
    EXPECT_EQ(model.setupList().count(), 3);
    EXPECT_EQ(watch.pending(), 0);
}

// A MAC without rows has nothing to wait for.
TEST_F(ResetWatchTest, AMacWithoutRowsIsSentButNotWatched) {
    EXPECT_EQ(watch.ResetDevice(MacAddress({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF})), 0);
    EXPECT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(watch.pending(), 0);
    EXPECT_FALSE(watch.ResetSelected()) << "no row selected";
}

} // namespace
