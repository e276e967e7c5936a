#include "common/ByteOrder.h"
#include "core/CTarnwickModel.h"
#include "support/NetNamespace.h"
#include "support/TableRows.h"

#include <gtest/gtest.h>

#include <net/if.h>

#include <cerrno>
#include <vector>

namespace {

// The intake on a real socket, on loopback high ports: no root needed. The replies go to
// the test's client socket instead of the broadcast address.
class LoopbackIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(client.ok());
        CUdpSock::Endpoints endpoints;
        endpoints.localAddress = QHostAddress(QHostAddress::LocalHost);
        endpoints.localPort = 0;
        endpoints.destination = QHostAddress(QHostAddress::LocalHost);
        endpoints.destinationPort = client.LocalPort();
        QString error;
        ASSERT_TRUE(model.OpenServerSocket(endpoints, &error)) << error.toStdString();
        model.SetRunning(true);
    }
    void sendRequest(const std::vector<std::uint8_t>& d) {
        ASSERT_TRUE(
            client.SendTo("127.0.0.1", model.serverSocket()->LocalPort(), d.data(), d.size()));
    }
    static std::vector<std::uint8_t> request(std::size_t size, std::uint8_t lastMacByte) {
        std::vector<std::uint8_t> d(size, 0xFF);
        std::fill(d.begin(), d.begin() + std::min<std::size_t>(size, 300), 0);
        d[0] = 1;
        d[1] = 1;
        const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, lastMacByte};
        std::copy(mac, mac + 6, d.begin() + 28);
        return d;
    }

    PlainUdp client{0};
    CTarnwickModel model;
};

TEST_F(LoopbackIntakeTest, RequestIsReadAnsweredAndRecorded) {
    tablerows::Append(model.setupList(), {"00-1A-2B-3C-4D-5E", "10.1.2.3", "255.0.0.0", "10.0.0.1"},
                      "4046586826");
    sendRequest(request(548, 0x5E)); // a DHCP-sized request is read as its first 300 bytes
    std::uint8_t reply[600];
    std::string from;
    unsigned short fromPort = 0;
    const long n = client.ReceiveWithEvents(reply, sizeof reply, 3000, &from, &fromPort);
    ASSERT_EQ(n, 300);
    EXPECT_EQ(fromPort, model.serverSocket()->LocalPort());
    EXPECT_EQ(reply[0], 2);
    EXPECT_EQ(std::vector<std::uint8_t>(reply + 16, reply + 20),
              std::vector<std::uint8_t>({10, 1, 2, 3}));
    ASSERT_EQ(model.requestHistory().count(), 1);
    EXPECT_EQ(model.requestHistory().text(0, CRequestHistoryModel::ColIp), "10.1.2.3");
    EXPECT_EQ(model.lastMessage().bytes[299], 0) << "bytes past 300 are not taken in";
}

// All of them wait before the first notice: more than one notice takes, read in batches that
// an empty datagram puts out of step, so the last notice ends in the middle of a batch with
// nothing left in the socket to announce the rest.
TEST_F(LoopbackIntakeTest, EachDatagramIsReadOnceAndEmptyOnesAreIgnored) {
    constexpr int kRequests = 70;
    sendRequest({});
    for (std::uint8_t i = 0; i < kRequests; ++i)
        sendRequest(request(300, i));
    std::uint8_t buffer[16];
    client.ReceiveWithEvents(buffer, sizeof buffer, 300); // only keeps the loop running
    ASSERT_EQ(model.requestHistory().count(), kRequests);
    for (int i = 0; i < kRequests; ++i)
        EXPECT_TRUE(model.requestHistory()
                        .text(i, CRequestHistoryModel::ColMac)
                        .endsWith(QStringLiteral("-%1").arg(i, 2, 16, QLatin1Char('0')).toUpper()));
    EXPECT_EQ(model.requestHistory().text(0, CRequestHistoryModel::ColIp), "");
}

TEST(UdpSock, ABoundPortCannotBeTakenTwice) {
    CUdpSock::Endpoints endpoints;
    endpoints.localAddress = QHostAddress(QHostAddress::LocalHost);
    endpoints.localPort = 0;
    CUdpSock first(endpoints);
    ASSERT_TRUE(first.Create());
    endpoints.localPort = first.LocalPort();
    CUdpSock second(endpoints);
    QString error;
    EXPECT_FALSE(second.Create(&error));
    EXPECT_FALSE(error.isEmpty());
    first.ShutdownAndClose();
    EXPECT_FALSE(first.IsOpen());
}

// The port the program opens at start-up, before it gives up the privilege to bind it: the
// server socket takes copies, so closing and opening it again needs no second bind.
TEST(ServerPort, ThePreopenedPortServesAgainAfterTheServerSocketWasClosed) {
    PlainUdp client(0);
    ASSERT_TRUE(client.ok());
    const CServerPort port = CServerPort::Bind(QHostAddress(QHostAddress::LocalHost), 0);
    ASSERT_TRUE(port.IsOpen()) << port.errorText().toStdString();
    CUdpSock::Endpoints endpoints;
    endpoints.preopened = &port;
    endpoints.destination = QHostAddress(QHostAddress::LocalHost);
    endpoints.destinationPort = client.LocalPort();

    CTarnwickModel model;
    tablerows::Append(model.setupList(), {"00-1A-2B-3C-4D-5E", "10.1.2.3", "255.0.0.0", "10.0.0.1"},
                      "4046586826");
    std::vector<std::uint8_t> request(300, 0);
    request[0] = 1;
    request[1] = 1;
    const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::copy(mac, mac + 6, request.begin() + 28);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first opened" : "opened again");
        QString error;
        ASSERT_TRUE(model.OpenServerSocket(endpoints, &error)) << error.toStdString();
        model.SetRunning(true);
        const quint16 serverPort = model.serverSocket()->LocalPort();
        ASSERT_NE(serverPort, 0);
        // The port is held: whoever wanted it now would have to share it, and may not.
        EXPECT_EQ(CServerPort::Bind(QHostAddress(QHostAddress::LocalHost), serverPort).error(),
                  EADDRINUSE);

        ASSERT_TRUE(client.SendTo("127.0.0.1", serverPort, request.data(), request.size()));
        std::uint8_t reply[600];
        ASSERT_EQ(client.ReceiveWithEvents(reply, sizeof reply, 3000), 300)
            << "the bound device got no reply";
        EXPECT_EQ(std::vector<std::uint8_t>(reply + 16, reply + 20),
                  std::vector<std::uint8_t>({10, 1, 2, 3}));
        ASSERT_EQ(model.requestHistory().count(), round + 1);
        EXPECT_EQ(model.requestHistory().row(round).m_nInterfaceIndex, int(::if_nametoindex("lo")))
            << "the arrival interface is known";

        model.SetRunning(false);
        model.CloseServerSocket();
    }
}

TEST(ServerPort, APortThatCouldNotBeOpenedIsReportedWhereTheServerStarts) {
    CUdpSock probe(CUdpSock::Endpoints{QHostAddress(QHostAddress::LocalHost), 0});
    ASSERT_TRUE(probe.Create());
    const quint16 taken = probe.LocalPort();
    const CServerPort failed = CServerPort::Bind(QHostAddress(QHostAddress::LocalHost), taken);
    ASSERT_FALSE(failed.IsOpen());

    CUdpSock::Endpoints endpoints;
    endpoints.preopened = &failed;
    CTarnwickModel model;
    QString error;
    int systemError = 0;
    EXPECT_FALSE(model.OpenServerSocket(endpoints, &error, &systemError));
    EXPECT_EQ(systemError, EADDRINUSE);
    EXPECT_EQ(error, "Address already in use");
    EXPECT_EQ(model.serverSocket(), nullptr);
}

} // namespace
