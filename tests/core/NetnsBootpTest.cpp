#include "core/CDeviceTableCommands.h"
#include "core/CTarnwickModel.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "support/QtPrinters.h"
#include "support/TableRows.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The server on the real ports 67/68 in a namespace of its own, with devices in others,
// joined by veth pairs. The devices have no address, like adapters fresh from the factory,
// and use plain sockets; replies are checked byte by byte at their wire offsets.
namespace {

using Bytes = std::vector<std::uint8_t>;

class NetnsBootpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        if (!NetnsPair::CanCreate(&whyNot))
            GTEST_SKIP() << whyNot;
        linkA = std::make_unique<NetnsPair>(NetnsEnd{"srv", "tws0", "10.77.0.1/24"},
                                            NetnsEnd{"devA", "twd0"});
        ASSERT_TRUE(linkA->ok()) << linkA->error();
        linkB = std::make_unique<NetnsPair>(linkA->host(), NetnsEnd{"", "tws1", "10.78.0.1/24"},
                                            NetnsEnd{"devB", "twd1"});
        ASSERT_TRUE(linkB->ok()) << linkB->error();
        server = &linkA->host();
        deviceA = &linkA->device();
        deviceB = &linkB->device();
        {
            NetnsScope in(*server);
            ASSERT_TRUE(in.ok());
            QString error;
            ASSERT_TRUE(model.OpenServerSocket(CUdpSock::Endpoints(), &error))
                << error.toStdString();
        }
        {
            NetnsScope in(*deviceA);
            ASSERT_TRUE(in.ok());
            portA = std::make_unique<PlainUdp>(68, "twd0");
        }
        {
            NetnsScope in(*deviceB);
            ASSERT_TRUE(in.ok());
            portB = std::make_unique<PlainUdp>(68, "twd1");
        }
        ASSERT_TRUE(portA->ok() && portB->ok());
        model.hostParams().m_strHostIp = "10.77.0.1";
        model.hostParams().m_strDnsServer = "10.77.0.53";
        model.hostParams().m_strSecondDns = "0000000000000000";
        model.hostParams().m_strHostName = "line3-pc";
        model.hostParams().m_strDomainName = "plant.local";
        model.SetRunning(true);
    }

    static Bytes request(const Bytes& mac, const Bytes& xid) {
        Bytes d(300, 0);
        d[0] = 1;
        d[1] = 1;
        d[2] = 6;
        std::copy(xid.begin(), xid.end(), d.begin() + 4);
        std::copy(mac.begin(), mac.end(), d.begin() + 28);
        d[236] = 99, d[237] = 130, d[238] = 83, d[239] = 99, d[240] = 255;
        return d;
    }

    // The first link's adapter chosen, with a gateway on it, as the operator would.
    void chooseFirstAdapter() {
        ASSERT_TRUE(server->Ip("route add default via 10.77.0.254 dev tws0"));
        NetnsScope in(*server);
        ASSERT_TRUE(in.ok());
        ASSERT_EQ(model.ListAdapterNames(), 2);
        model.LoadAdapterParams(0);
        ASSERT_EQ(model.hostParams().m_strHostMask, "255.255.255.0");
        ASSERT_EQ(model.hostParams().m_strHostGateway, "10.77.0.254");
    }
    // What reaches device A within the time, as whole datagrams; collecting ends at the
    // first quiet spell.
    std::vector<Bytes> receivedOnA(int quietMs = 300) {
        std::vector<Bytes> out;
        std::uint8_t r[1500];
        for (long n; (n = portA->ReceiveWithEvents(r, sizeof r, quietMs)) >= 0;)
            out.emplace_back(r, r + n);
        return out;
    }
    // Device A asks for an address, and the model records the request.
    void requestFromA(const Bytes& mac, const Bytes& xid) {
        const int before = model.requestHistory().count();
        const Bytes req = request(mac, xid);
        ASSERT_TRUE(portA->SendTo("255.255.255.255", 67, req.data(), req.size()));
        // Only the model's events run here: a reply stays waiting for the device.
        for (int i = 0; i < 300 && model.requestHistory().count() == before; ++i)
            QTest::qWait(10);
        ASSERT_EQ(model.requestHistory().count(), before + 1);
    }

    std::unique_ptr<NetnsPair> linkA, linkB; // both from the server's namespace
    const NetNamespace *server = nullptr, *deviceA = nullptr, *deviceB = nullptr;
    std::unique_ptr<PlainUdp> portA, portB;
    CTarnwickModel model;
};

Bytes at(const std::uint8_t* p, int offset, int length) {
    return Bytes(p + offset, p + offset + length);
}

TEST_F(NetnsBootpTest, BoundDeviceGetsItsReplyOnItsOwnLinkOnly) {
    tablerows::Append(model.setupList(),
                      {"00-1A-2B-3C-4D-5E", "10.77.0.20", "255.255.255.0", "10.77.0.254"},
                      "4046586826");
    const Bytes mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const Bytes req = request(mac, {0x11, 0x22, 0x33, 0x44});
    ASSERT_TRUE(portA->SendTo("255.255.255.255", 67, req.data(), req.size()));

    std::uint8_t r[1500];
    std::string from;
    unsigned short fromPort = 0;
    const long n = portA->ReceiveWithEvents(r, sizeof r, 3000, &from, &fromPort);
    ASSERT_EQ(n, 300) << "no reply reached the device";
    EXPECT_EQ(from, "10.77.0.1");
    EXPECT_EQ(fromPort, 67);
    EXPECT_EQ(at(r, 0, 4), Bytes({2, 1, 6, 0}));
    EXPECT_EQ(at(r, 4, 4), Bytes({0xCA, 0x03, 0x32, 0xF1}));
    EXPECT_EQ(at(r, 8, 8), Bytes(8, 0));
    EXPECT_EQ(at(r, 16, 4), Bytes({10, 77, 0, 20}));
    EXPECT_EQ(at(r, 20, 4), Bytes({10, 77, 0, 1}));
    EXPECT_EQ(at(r, 24, 4), Bytes({10, 77, 0, 254}));
    EXPECT_EQ(at(r, 28, 16),
              Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(at(r, 44, 9), Bytes({'l', 'i', 'n', 'e', '3', '-', 'p', 'c', 0}));
    EXPECT_EQ(at(r, 236, 4), Bytes({99, 130, 83, 99}));
    EXPECT_EQ(at(r, 240, 6), Bytes({1, 4, 255, 255, 255, 0}));
    EXPECT_EQ(at(r, 246, 6), Bytes({3, 4, 10, 77, 0, 254}));
    EXPECT_EQ(at(r, 252, 10), Bytes({6, 8, 10, 77, 0, 53, 0, 0, 0, 0}));
    EXPECT_EQ(at(r, 262, 2), Bytes({15, 11}));
    EXPECT_EQ(at(r, 264, 11), Bytes({'p', 'l', 'a', 'n', 't', '.', 'l', 'o', 'c', 'a', 'l'}));
    EXPECT_EQ(r[275], 255);
    EXPECT_EQ(at(r, 276, 24), Bytes(24, 0));

    EXPECT_EQ(portB->ReceiveWithEvents(r, sizeof r, 300), -1)
        << "the reply must leave only through the interface the request came in on";
    ASSERT_EQ(model.requestHistory().count(), 1);
    EXPECT_EQ(model.requestHistory().text(0, CRequestHistoryModel::ColIp), "10.77.0.20");
    EXPECT_EQ(model.requestHistory().text(0, CRequestHistoryModel::ColTransactionId), "1144201745");
}

TEST_F(NetnsBootpTest, UnboundDeviceIsRecordedButNotAnswered) {
    const Bytes req = request({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x99}, {1, 0, 0, 0});
    ASSERT_TRUE(portB->SendTo("255.255.255.255", 67, req.data(), req.size()));
    std::uint8_t r[1500];
    EXPECT_EQ(portB->ReceiveWithEvents(r, sizeof r, 500), -1);
    ASSERT_EQ(model.requestHistory().count(), 1);
    EXPECT_EQ(model.requestHistory().text(0, CRequestHistoryModel::ColMac), "00-1A-2B-3C-4D-99");
}

// The operator's commands, with the first interface chosen: each datagram arrives on that
// link, and on no other.
TEST_F(NetnsBootpTest, OperatorCommandsPutTheirDatagramsOnTheChosenLink) {
    ASSERT_TRUE(server->Ip("route add default via 10.77.0.254 dev tws0"));
    {
        NetnsScope in(*server);
        ASSERT_EQ(model.ListAdapterNames(), 2);
        model.LoadAdapterParams(0);
    }
    ASSERT_EQ(model.hostParams().m_strHostGateway, "10.77.0.254");
    CDeviceTableCommands commands(model);
    std::uint8_t r[1500];
    const auto expectNothingOnB = [&] {
        EXPECT_EQ(portB->ReceiveWithEvents(r, sizeof r, 100), -1) << "sent on the wrong link";
    };

    // Add New Device: the reply for a bound device, with the fixed transaction ID.
    ASSERT_EQ(commands.AddNewDevice(tablerows::Entry(
                  {"0A-1B-2C-3D-4E-5F", "10.77.0.30", "255.255.0.0", "10.77.0.9"})),
              CDeviceTableCommands::AddOutcome::Added);
    ASSERT_EQ(portA->ReceiveWithEvents(r, sizeof r, 3000), 300);
    EXPECT_EQ(at(r, 0, 8), Bytes({2, 1, 6, 0, 0xCA, 0x03, 0x32, 0xF1}));
    EXPECT_EQ(at(r, 16, 12), Bytes({10, 77, 0, 30, 10, 77, 0, 1, 10, 77, 0, 9}));
    EXPECT_EQ(at(r, 28, 6), Bytes({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    EXPECT_EQ(at(r, 240, 12), Bytes({1, 4, 255, 255, 0, 0, 3, 4, 10, 77, 0, 9}));
    expectNothingOnB();

    // A heard request, then bound from the history: the reply carries the request's xid
    // and the chosen interface's mask and gateway.
    const Bytes mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x77};
    const Bytes req = request(mac, {0x11, 0x22, 0x33, 0x44});
    ASSERT_TRUE(portA->SendTo("255.255.255.255", 67, req.data(), req.size()));
    for (int i = 0; i < 100 && model.requestHistory().count() == 0; ++i)
        portA->ReceiveWithEvents(r, sizeof r, 20);
    ASSERT_EQ(model.requestHistory().count(), 1);
    const auto& heard = model.requestHistory().row(0);
    ASSERT_EQ(
        commands.AssignFromRequest(heard.m_mac, tablerows::Ip("10.77.0.31"), heard.m_nTransactionId)
            .m_outcome,
        CDeviceTableCommands::AssignOutcome::Added);
    ASSERT_EQ(portA->ReceiveWithEvents(r, sizeof r, 3000), 300);
    EXPECT_EQ(at(r, 4, 4), Bytes({0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(at(r, 16, 4), Bytes({10, 77, 0, 31}));
    EXPECT_EQ(at(r, 24, 4), Bytes({10, 77, 0, 254}));
    EXPECT_EQ(at(r, 28, 6), mac);
    EXPECT_EQ(at(r, 240, 12), Bytes({1, 4, 255, 255, 255, 0, 3, 4, 10, 77, 0, 254}));
    expectNothingOnB();

    // The two resets: every byte but the header, chaddr and the options is zero.
    const auto expectReset = [&](const Bytes& hw) {
        ASSERT_EQ(portA->ReceiveWithEvents(r, sizeof r, 3000), 300);
        Bytes expected(300, 0);
        expected[0] = 2, expected[1] = 1, expected[2] = 6;
        std::copy(hw.begin(), hw.end(), expected.begin() + 28);
        const Bytes options = {99, 130, 83, 99, 53, 1, 9, 255};
        std::copy(options.begin(), options.end(), expected.begin() + 236);
        EXPECT_EQ(at(r, 0, 300), expected);
    };
    commands.ResetDevice(MacAddress({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    expectReset({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F});
    ASSERT_EQ(model.setupList().count(), 1);
    model.setupList().SelectRow(0);
    ASSERT_TRUE(commands.ResetSelected());
    expectReset(mac);
    EXPECT_EQ(model.setupList().count(), 0);
    expectNothingOnB();
}

// A binding typed with one-digit octets is one device: it is stored in the one text form, so
// the device's own requests find it, and both resets reach the device's six octets.
TEST_F(NetnsBootpTest, OneDigitOctetBindingIsAnsweredAndResetAtTheDevice) {
    chooseFirstAdapter();
    CDeviceTableCommands commands(model);
    const Bytes mac = {0x02, 0x54, 0x57, 0x00, 0x00, 0x01};
    ASSERT_EQ(commands.AddNewDevice(tablerows::Entry(
                  {"2-54-57-0-0-1", "10.77.0.40", "255.255.255.0", "10.77.0.254"})),
              CDeviceTableCommands::AddOutcome::Added);
    auto got = receivedOnA();
    ASSERT_EQ(got.size(), 1u) << "the reply of the add";
    EXPECT_EQ(at(got[0].data(), 28, 6), mac);
    EXPECT_EQ(model.setupList().text(0, CSetupListModel::ColMac), "02-54-57-00-00-01");

    // The device's own request finds the binding.
    const Bytes req = request(mac, {5, 6, 7, 8});
    ASSERT_TRUE(portA->SendTo("255.255.255.255", 67, req.data(), req.size()));
    got = receivedOnA();
    ASSERT_EQ(got.size(), 1u) << "the binding answers the device's request";
    EXPECT_EQ(at(got[0].data(), 0, 1), Bytes({2}));
    EXPECT_EQ(at(got[0].data(), 16, 4), Bytes({10, 77, 0, 40}));
    EXPECT_EQ(at(got[0].data(), 28, 6), mac);

    // The menu's reset of that row.
    model.setupList().SelectRow(0);
    ASSERT_TRUE(commands.ResetSelected());
    got = receivedOnA();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(at(got[0].data(), 240, 3), Bytes({53, 1, 9})) << "a reset";
    EXPECT_EQ(at(got[0].data(), 28, 16),
              Bytes({0x02, 0x54, 0x57, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(model.setupList().count(), 0);

    // The window's reset, given the device's octets, removes the row however it was typed.
    ASSERT_EQ(commands.AddNewDevice(tablerows::Entry(
                  {"2-54-57-0-0-1", "10.77.0.40", "255.255.255.0", "10.77.0.254"})),
              CDeviceTableCommands::AddOutcome::Added);
    tablerows::Append(model.setupList(), {"2-54-57-0-0-1", "10.77.0.41", "", ""}, "1");
    receivedOnA();
    commands.ResetDevice(MacAddress({0x02, 0x54, 0x57, 0x00, 0x00, 0x01}));
    got = receivedOnA();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(at(got[0].data(), 28, 6), mac);
    EXPECT_EQ(model.setupList().count(), 0);
}

// Binding a heard device again to the address it has sends its row as it stands: the
// row's mask and gateway, not the chosen interface's, with the request's transaction ID.
TEST_F(NetnsBootpTest, ResentBindingCarriesTheRowsMaskAndGateway) {
    chooseFirstAdapter();
    const Bytes mac = {0x02, 0x54, 0x57, 0x00, 0x00, 0x02};
    tablerows::Append(model.setupList(),
                      {"02-54-57-00-00-02", "10.77.0.50", "255.255.0.0", "10.77.0.9"},
                      "4046586826");
    requestFromA(mac, {0x11, 0x22, 0x33, 0x44});
    ASSERT_EQ(receivedOnA().size(), 1u) << "the bound reply to the request itself";

    const auto& heard = model.requestHistory().row(0);
    CDeviceTableCommands commands(model);
    ASSERT_EQ(
        commands.AssignFromRequest(heard.m_mac, tablerows::Ip("10.77.0.50"), heard.m_nTransactionId)
            .m_outcome,
        CDeviceTableCommands::AssignOutcome::Resent);
    const auto got = receivedOnA();
    ASSERT_EQ(got.size(), 1u);
    const std::uint8_t* r = got[0].data();
    EXPECT_EQ(at(r, 4, 4), Bytes({0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(at(r, 16, 12), Bytes({10, 77, 0, 50, 10, 77, 0, 1, 10, 77, 0, 9}));
    EXPECT_EQ(at(r, 28, 6), mac);
    EXPECT_EQ(at(r, 240, 12), Bytes({1, 4, 255, 255, 0, 0, 3, 4, 10, 77, 0, 9}));
    EXPECT_EQ(model.setupList().count(), 1);
}

// A bound device assigned another address keeps one binding: the move waits for the
// operator, and afterwards each request gets one reply, with the new address.
TEST_F(NetnsBootpTest, MovedBindingAnswersEachRequestOnceWithTheNewAddress) {
    chooseFirstAdapter();
    const Bytes mac = {0x02, 0x54, 0x57, 0x00, 0x00, 0x01};
    tablerows::Append(model.setupList(),
                      {"02-54-57-00-00-01", "10.77.0.20", "255.255.255.0", "10.77.0.254"},
                      "4046586826");
    requestFromA(mac, {1, 0, 0, 0});
    ASSERT_EQ(receivedOnA().size(), 1u);

    const auto heard = model.requestHistory().row(0);
    CDeviceTableCommands commands(model);
    const auto verdict = commands.AssignFromRequest(heard.m_mac, tablerows::Ip("10.77.0.21"),
                                                    heard.m_nTransactionId);
    ASSERT_EQ(verdict.m_outcome, CDeviceTableCommands::AssignOutcome::MacBoundElsewhere);
    EXPECT_EQ(verdict.m_boundIp.toText(), "10.77.0.20");
    EXPECT_TRUE(receivedOnA().empty()) << "nothing goes out before the operator agrees";
    EXPECT_EQ(model.setupList().count(), 1);

    // The operator says Yes.
    ASSERT_EQ(commands.RebindFromRequest(verdict.m_nMacRow, heard.m_mac,
                                         tablerows::Ip("10.77.0.21"), heard.m_nTransactionId),
              CDeviceTableCommands::RebindOutcome::Rebound);
    auto got = receivedOnA();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(at(got[0].data(), 4, 4), Bytes({1, 0, 0, 0}));
    EXPECT_EQ(at(got[0].data(), 16, 4), Bytes({10, 77, 0, 21}));

    for (std::uint8_t xid : {2, 3}) {
        requestFromA(mac, {xid, 0, 0, 0});
        got = receivedOnA();
        ASSERT_EQ(got.size(), 1u) << "one reply per request";
        EXPECT_EQ(at(got[0].data(), 16, 4), Bytes({10, 77, 0, 21}));
        EXPECT_EQ(at(got[0].data(), 28, 6), mac);
    }
}

} // namespace
