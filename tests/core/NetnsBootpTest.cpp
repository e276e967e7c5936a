#include "core/CDeviceTableCommands.h"
#include "core/CTarnwickModel.h"
#include "support/NetNamespace.h"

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
        if (!NetNamespace::CanCreate(&whyNot))
            GTEST_SKIP() << "network namespace test skipped: " << whyNot;
        server = std::make_unique<NetNamespace>("srv");
        deviceA = std::make_unique<NetNamespace>("devA");
        deviceB = std::make_unique<NetNamespace>("devB");
        ASSERT_TRUE(server->ok() && deviceA->ok() && deviceB->ok());
        ASSERT_TRUE(NetNamespace::Link(*server, "tws0", *deviceA, "twd0"));
        ASSERT_TRUE(NetNamespace::Link(*server, "tws1", *deviceB, "twd1"));
        ASSERT_TRUE(server->Ip("addr add 10.77.0.1/24 dev tws0"));
        ASSERT_TRUE(server->Ip("addr add 10.78.0.1/24 dev tws1"));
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

    std::unique_ptr<NetNamespace> server, deviceA, deviceB;
    std::unique_ptr<PlainUdp> portA, portB;
    CTarnwickModel model;
};

Bytes at(const std::uint8_t* p, int offset, int length) {
    return Bytes(p + offset, p + offset + length);
}

TEST_F(NetnsBootpTest, BoundDeviceGetsItsReplyOnItsOwnLinkOnly) {
    model.setupList().AppendSetupRow(
        {"00-1A-2B-3C-4D-5E", "10.77.0.20", "255.255.255.0", "10.77.0.254"}, "4046586826");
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
    EXPECT_EQ(model.requestHistory().row(0).m_strIp, "10.77.0.20");
    EXPECT_EQ(model.requestHistory().row(0).m_strTransactionId, "1144201745");
}

TEST_F(NetnsBootpTest, UnboundDeviceIsRecordedButNotAnswered) {
    const Bytes req = request({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x99}, {1, 0, 0, 0});
    ASSERT_TRUE(portB->SendTo("255.255.255.255", 67, req.data(), req.size()));
    std::uint8_t r[1500];
    EXPECT_EQ(portB->ReceiveWithEvents(r, sizeof r, 500), -1);
    ASSERT_EQ(model.requestHistory().count(), 1);
    EXPECT_EQ(model.requestHistory().row(0).m_strMac, "00-1A-2B-3C-4D-99");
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
    ASSERT_EQ(
        commands.AddNewDevice({"0A-1B-2C-3D-4E-5F", "10.77.0.30", "255.255.0.0", "10.77.0.9"}),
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
    ASSERT_EQ(commands.AssignFromRequest(heard.m_strMac, "10.77.0.31", heard.m_strTransactionId),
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
    commands.ResetDevice("0A1B2C3D4E5F");
    expectReset({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F});
    ASSERT_EQ(model.setupList().count(), 1);
    model.setupList().SelectRow(0);
    ASSERT_TRUE(commands.ResetSelected());
    expectReset(mac);
    EXPECT_EQ(model.setupList().count(), 0);
    expectNothingOnB();
}

} // namespace
