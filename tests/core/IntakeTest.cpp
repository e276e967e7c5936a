/*
 * Feeds raw BOOTP datagrams into CTarnwickModel and checks the two results a request can have: a
 * row in the request history and a reply handed to the RecordingSender. A test may add setup rows
 * with bind, builds bytes with request and passes them in with feed, together with the interface
 * they arrived on. The fixture starts with the model running and a host address set, so a test
 * that needs the model stopped or filtering changes that itself. Rows and sent replies pile up
 * within a test, so later counts include earlier feeds.
 */
#include "common/ByteOrder.h"
#include "common/MakerOui.h"
#include "core/CTarnwickModel.h"
#include "support/RecordingSender.h"
#include "support/TableRows.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The maker filter lets this address pass and drops kOtherMac. Both are written in the upper-case,
// hyphenated form that the history shows, so they can be compared as text.
const QString kMakerMac = QString::fromLatin1(bootp::kMakerOuiPrefix) + "-4D-5E-6F";
const QString kOtherMac = "00-1A-2B-3C-4D-5E";

// A BOOTREQUEST as a device sends it.
std::vector<std::uint8_t> request(const QString& mac, std::uint32_t xid = 0x04030201,
                                  std::array<std::uint8_t, 4> ciaddr = {0, 0, 0, 0},
                                  std::size_t size = 300) {
    // Bytes not set below stay zero. The MAC ends at byte 34 and the writes are unchecked, so size
    // must be at least 34; tests that want less build a full request and cut it afterwards.
    std::vector<std::uint8_t> d(size, 0);
    d[0] = 1;
    d[1] = 1;
    d[2] = 6;
    // The transaction id is little-endian here: 0x04030201 becomes the bytes 01 02 03 04, and the
    // history shows it as 67305985.
    byteorder::writeLe32(d.data() + 4, xid);
    std::copy(ciaddr.begin(), ciaddr.end(), d.begin() + 12);
    const auto hw = MacAddress::FromLenientText(mac).octets();
    std::copy(hw.begin(), hw.end(), d.begin() + 28);
    return d;
}

class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.SetSender(&sender);
        model.SetRunning(true);
        // This becomes the server address, siaddr, in the replies.
        model.hostParams().m_strHostIp = "10.0.0.1";
    }
    // Appends a setup row and never replaces one, so binding a MAC twice leaves two rows. The last
    // value is the transaction id that replies carry, whatever the request's own id is.
    void bind(const QString& mac, const QString& ip, const QString& mask = "255.255.255.0",
              const QString& gateway = "10.0.0.254") {
        tablerows::Append(model.setupList(), {mac, ip, mask, gateway}, "4046586826");
    }
    void feed(const std::vector<std::uint8_t>& d, int interfaceIndex = 3) {
        model.TakeInDatagram(d.data(), d.size(), interfaceIndex);
    }
    const CRequestHistoryModel& history() { return model.requestHistory(); }

    CTarnwickModel model;
    RecordingSender sender;
};

TEST_F(IntakeTest, GateDropsAllButEthernetRequestsWhileRunning) {
    // With a binding, a request that passes the gate leaves both a row and a reply, so a zero in
    // both counts shows it was stopped before either step.
    bind(kOtherMac, "10.0.0.5");
    struct Case {
        std::uint8_t op, htype;
        bool running;
        bool taken;
    };
    // One condition is broken at a time: the op is 2 or 0, the hardware type is 6, or the model is
    // stopped.
    const Case cases[] = {
        {1, 1, true, true},  {2, 1, true, false},  {1, 6, true, false},
        {0, 1, true, false}, {1, 1, false, false},
    };
    for (const auto& c : cases) {
        // Both records are emptied for each case, so the counts below belong to this datagram
        // alone.
        model.requestHistory().ClearRequestRows();
        sender.sent.clear();
        model.SetRunning(c.running);
        auto d = request(kOtherMac);
        d[0] = c.op;
        d[1] = c.htype;
        feed(d);
        EXPECT_EQ(history().count(), c.taken ? 1 : 0) << int(c.op) << int(c.htype) << c.running;
        EXPECT_EQ(sender.sent.size(), c.taken ? 1u : 0u) << int(c.op) << int(c.htype);
    }
}

TEST_F(IntakeTest, DroppedWhileStoppedThenRecordedAfterStart) {
    model.SetRunning(false);
    feed(request(kOtherMac));
    EXPECT_EQ(history().count(), 0);
    EXPECT_EQ(model.lastMessage().op(), 1) << "the datagram is read even while stopped";
    model.SetRunning(true);
    feed(request(kOtherMac));
    // One row and not two: the datagram dropped while stopped was not held back for later.
    EXPECT_EQ(history().count(), 1);
}

TEST_F(IntakeTest, MakerFilterDropsOtherMakersEvenWhenBound) {
    bind(kOtherMac, "10.0.0.5");
    model.SetDeviceOnly(true);
    feed(request(kOtherMac));
    EXPECT_EQ(history().count(), 0);
    EXPECT_TRUE(sender.sent.empty());

    // This device has no setup row, so it passes the filter and is recorded but gets no reply.
    feed(request(kMakerMac));
    ASSERT_EQ(history().count(), 1);
    EXPECT_EQ(history().row(0).m_nImage, CRequestHistoryModel::ImageMakerDevice);

    model.SetDeviceOnly(false);
    feed(request(kOtherMac));
    ASSERT_EQ(history().count(), 2);
    EXPECT_EQ(history().row(1).m_nImage, CRequestHistoryModel::ImageOtherMaker);
    // The single reply belongs to the bound device, sent once the filter was off; its first
    // request, dropped by the filter, got none.
    EXPECT_EQ(sender.sent.size(), 1u);
}

TEST_F(IntakeTest, HistoryRowOfAnUnboundDevice) {
    // With no binding, the address column falls back on the request's ciaddr; the second request
    // has a zero ciaddr and so no address to show.
    feed(request(kOtherMac, 0x04030201, {192, 168, 1, 20}), 3);
    feed(request(kOtherMac, 1, {0, 0, 0, 0}), 12);
    ASSERT_EQ(history().count(), 2);
    const auto& r = history().row(0);
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(r.m_strTime).hasMatch())
        << r.m_strTime.toStdString();
    EXPECT_EQ(history().text(0, CRequestHistoryModel::ColMac), kOtherMac);
    EXPECT_EQ(history().text(0, CRequestHistoryModel::ColIp), "192.168.1.20");
    EXPECT_EQ(history().text(0, CRequestHistoryModel::ColTransactionId), "67305985");
    EXPECT_EQ(history().text(0, CRequestHistoryModel::ColType), "");
    EXPECT_EQ(history().text(1, CRequestHistoryModel::ColIp), "");
    EXPECT_EQ(history().text(1, CRequestHistoryModel::ColTransactionId), "1");
    // Where each request came in, for an assignment that starts on the device's link.
    EXPECT_EQ(history().row(0).m_nInterfaceIndex, 3);
    EXPECT_EQ(history().row(1).m_nInterfaceIndex, 12);
    EXPECT_TRUE(sender.sent.empty());
}

TEST_F(IntakeTest, BoundDeviceIsAnsweredWithTheFixedXidOnTheArrivalInterface) {
    // The mask differs from bind's default, so the bytes checked below must come from this row.
    bind(kOtherMac, "10.0.0.5", "255.255.0.0", "10.0.0.254");
    feed(request(kOtherMac, 0x11223344, {172, 16, 0, 9}), 7);
    ASSERT_EQ(sender.sent.size(), 1u);
    const auto& sent = sender.sent[0];
    EXPECT_EQ(sent.interfaceIndex, 7);
    const auto& b = sent.message.bytes;
    // The setup row's 4046586826 is 0xF13203CA, sent low byte first as CA 03 32 F1. The request's
    // 0x11223344 is not echoed.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 4, b.begin() + 8),
              std::vector<std::uint8_t>({0xCA, 0x03, 0x32, 0xF1}));
    // Three addresses in a row: yiaddr is the bound address, siaddr the host's, and giaddr carries
    // the row's gateway.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 16, b.begin() + 28),
              std::vector<std::uint8_t>({10, 0, 0, 5, 10, 0, 0, 1, 10, 0, 0, 254}));
    // The vendor area starts at 236 with a four-byte cookie. The first option's tag and length
    // take 240 and 241, so its value, the mask, starts at 242.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 242, b.begin() + 246),
              std::vector<std::uint8_t>({255, 255, 0, 0}));
    ASSERT_EQ(history().count(), 1);
    EXPECT_EQ(history().text(0, CRequestHistoryModel::ColIp), "10.0.0.5")
        << "the bound IP, not ciaddr";
    // The history keeps the id the device sent, although the reply goes out with the fixed one.
    EXPECT_EQ(history().text(0, CRequestHistoryModel::ColTransactionId),
              QString::number(0x11223344u));
}

// The server's address in a reply follows the host parameters however they are written: the
// reply reads them once for each change, and a dialog writes through a reference it keeps.
TEST_F(IntakeTest, ReplyFollowsEveryChangeOfTheHostParameters) {
    bind(kOtherMac, "10.0.0.5");
    // Kept across the loop on purpose: writes through it call nothing on the model, so the model
    // has to notice a change by itself when it replies.
    HostNetworkParams& host = model.hostParams();
    const auto siaddr = [&](std::size_t i) {
        const auto& b = sender.sent.at(i).message.bytes;
        return std::vector<std::uint8_t>(b.begin() + 20, b.begin() + 24);
    };
    const std::vector<QString> hostIps = {"10.0.0.1", "10.0.0.2", "", "10.0.0.2", "bad"};
    const std::vector<std::vector<std::uint8_t>> expected = {
        {10, 0, 0, 1}, {10, 0, 0, 2}, {0, 0, 0, 0}, {10, 0, 0, 2}, {0, 0, 0, 0}};
    for (std::size_t i = 0; i < hostIps.size(); ++i) {
        host.m_strHostIp = hostIps[i];
        feed(request(kOtherMac));
        ASSERT_EQ(sender.sent.size(), i + 1);
        EXPECT_EQ(siaddr(i), expected[i]) << hostIps[i].toStdString();
    }
    // Replaces the whole object instead of one field, then sets the address through a fresh call.
    // The reply must follow this way of writing too.
    model.hostParams() = HostNetworkParams();
    model.hostParams().m_strHostIp = "10.0.0.9";
    feed(request(kOtherMac));
    EXPECT_EQ(siaddr(hostIps.size()), std::vector<std::uint8_t>({10, 0, 0, 9}));
}

TEST_F(IntakeTest, EveryMatchingRowAnswersInRowOrderAndTheLastOneIsShown) {
    bind(kOtherMac, "10.0.0.5");
    bind("00-00-00-00-00-01", "10.0.0.6");
    bind(kOtherMac, "10.0.0.7");
    // The table holds each MAC as a value, shown in the one upper-case form: no row can hold
    // a lower-case text or a one-digit octet, which no request's MAC would ever equal.
    feed(request(kOtherMac));
    ASSERT_EQ(sender.sent.size(), 2u);
    // Byte 19 is the last octet of yiaddr, which tells the rows apart: 5 is the first and 7 the
    // third. The row for the other MAC stays silent.
    EXPECT_EQ(sender.sent[0].message.bytes[19], 5);
    EXPECT_EQ(sender.sent[1].message.bytes[19], 7);
    EXPECT_EQ(history().text(0, CRequestHistoryModel::ColIp), "10.0.0.7");
}

// A DHCP-sized request is read as its first 300 bytes. A datagram cut short of the record's
// fixed part (op to file, 236 bytes) is no request: whatever its MAC and relay say, it is
// dropped without a row and gets nothing, so that a few bytes with a forged giaddr cannot
// have a 300-byte reply sent anywhere. The fixed part alone is taken in, the vendor area
// zero.
TEST_F(IntakeTest, LongAndShortDatagrams) {
    bind(kOtherMac, "10.0.0.5");
    auto dhcp = request(kOtherMac, 5, {0, 0, 0, 0}, 548);
    // Fills everything after byte 300 with 0xFF, so that reading past the record would meet bytes
    // that are not zero.
    std::fill(dhcp.begin() + 300, dhcp.end(), 0xFF);
    feed(dhcp);
    EXPECT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(history().count(), 1);

    // The lengths mark edges: 2 holds just op and hardware type, 34 ends right after the MAC, and
    // 235 is one byte short of the fixed part.
    for (std::size_t size : {2, 34, 100, 235}) {
        for (bool relayed : {false, true}) {
            auto d = request(kOtherMac);
            if (relayed)
                std::fill(d.begin() + 24, d.begin() + 28, 8); // giaddr 8.8.8.8
            d.resize(size);
            feed(d);
            EXPECT_EQ(history().count(), 1) << size << " bytes, relayed " << relayed;
        }
    }
    EXPECT_EQ(sender.sent.size(), 1u);
    EXPECT_TRUE(sender.replies.empty());

    auto fixedPart = request(kOtherMac, 6);
    // Exactly the fixed part, the shortest length that is accepted; together with 235 above it
    // pins the limit from both sides.
    fixedPart.resize(236);
    feed(fixedPart);
    ASSERT_EQ(history().count(), 2);
    EXPECT_EQ(history().text(1, CRequestHistoryModel::ColTransactionId), "6");
    EXPECT_EQ(sender.sent.size(), 2u);

    feed({});
    EXPECT_EQ(history().count(), 2) << "a receive without bytes is ignored";
}

TEST_F(IntakeTest, FullHistoryDropsItsOldestRowsAndKeepsTheRest) {
    // Ids count up from 0, so each row's id equals its position until rows are dropped. The MAC is
    // unbound, so no replies pile up.
    for (int i = 0; i < CRequestHistoryModel::kMaxRows; ++i)
        feed(request(kOtherMac, std::uint32_t(i)));
    ASSERT_EQ(history().count(), 65536);
    EXPECT_EQ(history().text(65535, CRequestHistoryModel::ColTransactionId), "65535");
    // The history is full, so this request first removes the 4096 oldest rows: 65536 - 4096 + 1 =
    // 61441. Dropping a block at once means the following requests find room without moving the
    // rows again.
    feed(request(kOtherMac, 999999), 9);
    ASSERT_EQ(history().count(), 61441);
    // Ids 0 to 4095 are gone, so the row that was at position 4096 is now first.
    EXPECT_EQ(history().text(0, CRequestHistoryModel::ColTransactionId), "4096");
    EXPECT_EQ(history().text(61440, CRequestHistoryModel::ColTransactionId), "999999");
    EXPECT_EQ(history().row(61440).m_nInterfaceIndex, 9);
}

} // namespace
