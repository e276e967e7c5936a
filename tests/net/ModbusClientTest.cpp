#include "CSimDevice.h"
#include "net/CModbusClient.h"
#include "sim/SimThread.h"
#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "support/ScriptedModbusServer.h"
#include "support/ScriptedTcpServer.h"
#include "wire/DeviceIdentityText.h"
#include "wire/ModbusFrames.h"
#include "wire/ModbusRegisterMap.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using Bytes = ScriptedModbusServer::Bytes;
const Ipv4Address kDevice(Ipv4Address::Octets{127, 0, 0, 1});

// ---- against the simulator, whose Modbus side is libmodbus ----

class ModbusClientSimTest : public ::testing::Test {
protected:
    void start(SimConfig config = LoopbackSimConfig()) {
        sim = std::make_unique<SimThread>(config);
        ASSERT_TRUE(sim->started()) << sim->error().toStdString();
        client = std::make_unique<CModbusClient>(sim->modbusPort());
    }
    void SetUp() override { start(); }

    std::unique_ptr<SimThread> sim;
    std::unique_ptr<CModbusClient> client;
};

TEST_F(ModbusClientSimTest, ProbeAndDeviceInformation) {
    EXPECT_TRUE(client->ProbeModbusDevice(kDevice));
    EXPECT_FALSE(client->IsConnected()) << "the probe half-closes at once";

    ASSERT_TRUE(client->ConnectDevice(kDevice));
    DeviceIdentity identity;
    ModbusDeviceSettings settings;
    ASSERT_TRUE(client->ReadDeviceInfo(identity, settings));
    client->DisconnectDevice();
    EXPECT_EQ(identity.productName, "Virtual I/O Adapter");
    EXPECT_EQ(DeviceIdentityText::Revision(identity), "1.005");
    EXPECT_EQ(identity.releaseDate, "(08/13/2018)");
    EXPECT_EQ(settings.bootp, 1);
    EXPECT_EQ(settings.arp, 1);
}

TEST_F(ModbusClientSimTest, SwitchesAreWrittenAndReadBack) {
    for (const auto& [bootp, arp] : {std::pair{false, true}, {true, false}, {false, false}}) {
        ASSERT_TRUE(client->ConnectDevice(kDevice));
        EXPECT_TRUE(client->SetBootpEnable(bootp));
        client->DisconnectDevice();
        // A second connection right after the first, as Close makes them: the device's
        // close of the first must not end the second.
        ASSERT_TRUE(client->ConnectDevice(kDevice));
        EXPECT_TRUE(client->SetArpEnable(arp));
        client->DisconnectDevice();

        ASSERT_TRUE(client->ConnectDevice(kDevice));
        DeviceIdentity identity;
        ModbusDeviceSettings settings;
        ASSERT_TRUE(client->ReadDeviceInfo(identity, settings));
        client->DisconnectDevice();
        EXPECT_EQ(settings.bootp, bootp ? 1 : 0);
        EXPECT_EQ(settings.arp, arp ? 1 : 0);
    }
    EXPECT_LE(client->LiveConnections(), 1) << "closed connections are released";
}

// The device says it is rebooting, and only then is it away: a probe made after that
// finds its port closed, and a later one finds it back.
TEST_F(ModbusClientSimTest, RebootIsAcknowledgedAndTheDeviceComesBack) {
    ASSERT_TRUE(client->ConnectDevice(kDevice));
    EXPECT_TRUE(client->RebootDevice());
    client->DisconnectDevice();
    const auto rebooting = [this] {
        return sim->lines().filter(QStringLiteral("rebooting")).size() == 1;
    };
    QElapsedTimer t; // gives up on a device that never reboots or never comes back
    t.start();
    while (!rebooting() && t.elapsed() < 3000)
        QThread::msleep(5);
    ASSERT_TRUE(rebooting());
    EXPECT_FALSE(client->ProbeModbusDevice(kDevice)) << "away for its reboot delay";
    EXPECT_EQ(client->LastFailure().kind, DeviceFailure::Kind::ConnectionRefused)
        << client->LastFailure().Text().toStdString();
    bool back = false;
    while (!back && t.elapsed() < 3000)
        back = client->ProbeModbusDevice(kDevice);
    EXPECT_TRUE(back);
    EXPECT_FALSE(client->LastFailure().Failed());
}

TEST_F(ModbusClientSimTest, RefusedWriteFails) {
    SimConfig config = LoopbackSimConfig();
    config.m_faults.m_bWriteException = true;
    start(config);
    ASSERT_TRUE(client->ConnectDevice(kDevice));
    EXPECT_FALSE(client->SetBootpEnable(false));
    EXPECT_FALSE(client->SetArpEnable(false));
    // The device's own no: function 16 with the top bit set, exception 04.
    EXPECT_EQ(client->LastFailure().kind, DeviceFailure::Kind::ModbusException);
    EXPECT_EQ(client->LastFailure().function, 0x90);
    EXPECT_EQ(client->LastFailure().exception, 0x04);
    EXPECT_TRUE(client->LastFailure().DeviceRefused());
    DeviceIdentity identity;
    ModbusDeviceSettings settings;
    EXPECT_TRUE(client->ReadDeviceInfo(identity, settings)) << "reads are still answered";
    EXPECT_FALSE(client->LastFailure().Failed()) << "each operation starts clean";
    client->DisconnectDevice();
}

TEST_F(ModbusClientSimTest, WriteOfMoreRegistersThanAFrameCarriesIsNotSent) {
    start(LoopbackSimConfig());
    ASSERT_TRUE(client->ConnectDevice(kDevice));
    const std::vector<std::uint16_t> values(modbus::kMaxWriteRegisters + 1, 0);
    EXPECT_FALSE(client->WriteRegisters(modbus::REG_BOOTP_ENABLE, std::uint16_t(values.size()),
                                        values.data(), CModbusClient::kTimeoutMs));
    EXPECT_EQ(client->LastFailure().kind, DeviceFailure::Kind::NotSent)
        << client->LastFailure().Text().toStdString();
    // Nothing went out: a frame that long would have made the device drop the connection.
    DeviceIdentity identity;
    ModbusDeviceSettings settings;
    EXPECT_TRUE(client->ReadDeviceInfo(identity, settings))
        << client->LastFailure().Text().toStdString();
    client->DisconnectDevice();
}

// The connection is taken, the request read, nothing answered: the wait's bound is what
// ends the connect (bench_device_waits measures how long that takes).
TEST_F(ModbusClientSimTest, DeviceThatNeverAnswersFailsAfterTheConnectWaits) {
    SimConfig config = LoopbackSimConfig();
    config.m_faults.m_bMute = true;
    start(config);
    EXPECT_FALSE(client->ConnectDevice(kDevice));
    EXPECT_EQ(client->LastFailure().kind, DeviceFailure::Kind::NoAnswer)
        << client->LastFailure().Text().toStdString();
    EXPECT_EQ(client->LastFailure().boundMs, CModbusClient::kTimeoutMs);
    EXPECT_FALSE(client->IsConnected());
}

TEST(ModbusClient, NothingListeningOrNotConnected) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close(); // the port is free now: connections are refused
    CModbusClient client(port);
    EXPECT_FALSE(client.ConnectDevice(kDevice));
    EXPECT_EQ(client.LastFailure().kind, DeviceFailure::Kind::ConnectionRefused)
        << client.LastFailure().Text().toStdString();
    // A client that never connected: the request says so. (After the refused connect above
    // the request says why there is no connection instead.)
    CModbusClient idle(port);
    const std::uint16_t before = idle.Transaction();
    EXPECT_FALSE(idle.ReadInputRegisters(modbus::REG_FIRMWARE_REVISION, 1, 50));
    EXPECT_EQ(idle.Transaction(), before) << "nothing is sent while not connected";
    EXPECT_EQ(idle.LastFailure().kind, DeviceFailure::Kind::NotSent);
    idle.DisconnectDevice();
    idle.DisconnectDevice();
}

// ---- against a scripted peer, for answers no well-behaved device gives ----

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(ModbusClientFaults, AnswerSplitAcrossTwoSegmentsIsCollected) {
    ScriptedModbusServer server([](int fd, const Bytes& req) {
        const Bytes a = ScriptedModbusServer::ReadAnswer(req, {0x0A0F});
        ScriptedModbusServer::Write(fd, Bytes(a.begin(), a.begin() + 8));
        pause(10);
        ScriptedModbusServer::Write(fd, Bytes(a.begin() + 8, a.end()));
    });
    CModbusClient client(server.port());
    ASSERT_TRUE(client.ConnectDevice(kDevice));
    EXPECT_EQ(client.AnswerRegister(0), 0x0A0F);
}

// Each answer ends the connect's read in failure, and the reason names what was wrong with
// it: an exception is the device's refusal, anything else unreadable is malformed.
TEST(ModbusClientFaults, ShortOrMalformedAnswersFail) {
    using Kind = DeviceFailure::Kind;
    struct Case {
        const char* what;
        std::function<Bytes(const Bytes&)> answer;
        Kind kind = Kind::Malformed;
        std::uint8_t function = 0, exception = 0;
    };
    const Case cases[] = {
        {"fewer values than asked",
         [](const Bytes& r) { return ScriptedModbusServer::ReadAnswer(r, {}); }},
        {"exception answer",
         [](const Bytes& r) {
             return Bytes({r[0], r[1], 0, 0, 0, 3, 1, 0x84, 2});
         },
         Kind::ModbusException, 0x84, 0x02},
        {"exception answer to another function",
         [](const Bytes& r) {
             return Bytes({r[0], r[1], 0, 0, 0, 3, 1, 0x83, 2});
         }},
        {"exception code with bytes after it",
         [](const Bytes& r) {
             return Bytes({r[0], r[1], 0, 0, 0, 4, 1, 0x84, 2, 0});
         }},
        {"answer to another function",
         [](const Bytes& r) {
             Bytes a = ScriptedModbusServer::ReadAnswer(r, {1});
             a[7] = 0x03;
             return a;
         }},
        {"another transaction",
         [](const Bytes& r) {
             Bytes a = ScriptedModbusServer::ReadAnswer(r, {1});
             a[1] ^= 0xFF;
             return a;
         }},
        {"length field far beyond any frame",
         [](const Bytes& r) {
             return Bytes({r[0], r[1], 0, 0, 0xFF, 0xFF, 1, 4, 2, 0, 1});
         }},
        {"header alone",
         [](const Bytes& r) {
             return Bytes({r[0], r[1], 0, 0});
         }},
        {"nothing at all", [](const Bytes&) { return Bytes(); }, Kind::NoAnswer},
    };
    for (const Case& c : cases) {
        ScriptedModbusServer server(
            [&c](int fd, const Bytes& req) { ScriptedModbusServer::Write(fd, c.answer(req)); });
        CModbusClient client(server.port());
        EXPECT_FALSE(client.ConnectDevice(kDevice)) << c.what;
        const DeviceFailure& why = client.LastFailure();
        EXPECT_EQ(why.kind, c.kind) << c.what << ": " << why.Text().toStdString();
        EXPECT_EQ(why.function, c.function) << c.what;
        EXPECT_EQ(why.exception, c.exception) << c.what;
        EXPECT_EQ(why.DeviceRefused(), c.kind == Kind::ModbusException) << c.what;
        if (c.kind == Kind::NoAnswer) {
            EXPECT_EQ(why.boundMs, CModbusClient::kTimeoutMs);
            // The peer's thread counts the request when it gets to it; give it time to.
            for (int i = 0; i < 200 && server.requests() < 1; ++i)
                QThread::msleep(10);
            EXPECT_EQ(server.requests(), 1) << "the request got there; its answer did not";
        }
    }
}

TEST(ModbusClientFaults, CloseInTheMiddleOfAnAnswer) {
    ScriptedModbusServer server([](int fd, const Bytes& req) {
        const Bytes a = ScriptedModbusServer::ReadAnswer(req, {1});
        ScriptedModbusServer::Write(fd, Bytes(a.begin(), a.begin() + 9));
        ::shutdown(fd, SHUT_RDWR);
    });
    CModbusClient client(server.port());
    client.SetAnswerWaitMs(10000); // the close ends the wait, however loaded the machine
    EXPECT_FALSE(client.ConnectDevice(kDevice));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.LiveConnections(), 0);
    EXPECT_EQ(client.LastFailure().kind, DeviceFailure::Kind::ConnectionClosed)
        << client.LastFailure().Text().toStdString();
}

TEST(ModbusClientFaults, LateAnswerSpoilsOnlyTheNextRequest) {
    std::atomic<int> n{0};
    ScriptedModbusServer server([&n](int fd, const Bytes& req) {
        ++n;
        if (n == 2)
            pause(120); // the second request's answer comes after its 50 ms
        if (n == 3)
            pause(10); // the third's is on time, but not within the wait's first step
        ScriptedModbusServer::Write(fd, ScriptedModbusServer::ReadAnswer(req, {std::uint16_t(n)}));
    });
    CModbusClient client(server.port());
    ASSERT_TRUE(client.ConnectDevice(kDevice));
    EXPECT_FALSE(client.ReadInputRegisters(modbus::REG_BOOTP_ENABLE, 1, 50)) << "timed out";
    EXPECT_EQ(client.LastFailure().kind, DeviceFailure::Kind::NoAnswer);
    client.PumpSteps(150); // the event loop runs on; the late answer is taken in meanwhile
    EXPECT_FALSE(client.ReadInputRegisters(modbus::REG_BOOTP_ENABLE, 1, 50))
        << "the stored late answer carries the earlier transaction identifier";
    EXPECT_EQ(client.LastFailure().kind, DeviceFailure::Kind::Malformed)
        << client.LastFailure().Text().toStdString();
    // A new connection starts clean.
    client.DisconnectDevice();
    EXPECT_TRUE(client.ConnectDevice(kDevice));
}

TEST(ModbusClientFaults, TransactionCounterWrapsToZero) {
    std::atomic<int> seen{-1};
    ScriptedModbusServer server([&seen](int fd, const Bytes& req) {
        seen = (req[0] << 8) | req[1];
        ScriptedModbusServer::Write(fd, ScriptedModbusServer::ReadAnswer(req, {1}));
    });
    CModbusClient client(server.port());
    client.SetTransaction(0xFFFE);
    ASSERT_TRUE(client.ConnectDevice(kDevice)); // carries 0xFFFF
    EXPECT_EQ(seen, 0xFFFF);
    EXPECT_TRUE(client.ReadInputRegisters(modbus::REG_ARP_ENABLE, 1, 50));
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(client.Transaction(), 0);
}

} // namespace

namespace {

// The real port: the simulator in a namespace of its own, the client in another, across a
// veth pair.
TEST(ModbusClientNetns, DeviceOnPort502AcrossALink) {
    std::string whyNot;
    if (!NetnsPair::CanCreate(&whyNot))
        GTEST_SKIP() << whyNot;
    const NetnsPair net({"mbh", "twmh0", "10.79.0.1/24"}, {"mbd", "twmd0", "10.79.0.2/24"});
    ASSERT_TRUE(net.ok()) << net.error();
    const NetNamespace &host = net.host(), &device = net.device();

    SimConfig config = LoopbackSimConfig();
    config.m_listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    config.m_nModbusPort = 502;
    config.m_protocols = SimProtocols::Modbus;
    SimThread sim(config, &device);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    ASSERT_EQ(sim.modbusPort(), 502);

    NetnsScope in(host);
    ASSERT_TRUE(in.ok());
    CModbusClient client; // port 502
    const Ipv4Address address(Ipv4Address::Octets{10, 79, 0, 2});
    EXPECT_TRUE(client.ProbeModbusDevice(address));
    ASSERT_TRUE(client.ConnectDevice(address));
    DeviceIdentity identity;
    ModbusDeviceSettings settings;
    EXPECT_TRUE(client.ReadDeviceInfo(identity, settings));
    EXPECT_EQ(DeviceIdentityText::Revision(identity), "1.005");
    EXPECT_TRUE(client.SetArpEnable(false));
    client.DisconnectDevice();
    ASSERT_TRUE(client.ConnectDevice(address));
    EXPECT_TRUE(client.RebootDevice());
    client.DisconnectDevice();
    EXPECT_FALSE(client.ProbeModbusDevice(Ipv4Address(Ipv4Address::Octets{10, 79, 0, 3})))
        << "no device at that address";
}

} // namespace

namespace {

// ---- devices that talk instead of answering ----

// A device that floods its connection instead of answering the connect's read: whole frames
// of another transaction, or bytes that are no frame at all. The read fails as malformed, and
// once the client has taken the limit's worth of unasked bytes it closes the connection
// itself, without waiting for the device's close after its half-close.
TEST(ModbusClientHostile, FloodFailsTheReadAndTheClientCloses) {
    struct Case {
        const char* what;
        std::function<Bytes(const Bytes&)> unit; // sent 131,072 times
        std::vector<QString> details;            // what the reason's detail may say
    };
    const Case cases[] = {
        {"frames of another transaction",
         [](const Bytes& r) {
             Bytes a = ScriptedModbusServer::ReadAnswer(r, {1});
             a[0] ^= 0x80;
             return a;
         },
         // The wait ends at the first such frame, or at the limit when more than it came in
         // one read.
         {"transaction", "without an answer"}},
        {"bytes that are no frame",
         [](const Bytes&) { return Bytes(11, 0xFF); },
         {"without an answer"}},
    };
    for (const Case& c : cases) {
        std::atomic<bool> closedByClient{false};
        ScriptedModbusServer server([&](int fd, const Bytes& req) {
            const Bytes unit = c.unit(req);
            Bytes burst;
            for (int i = 0; i < 1024; ++i)
                burst.insert(burst.end(), unit.begin(), unit.end());
            for (int sent = 0; sent < 131072; sent += 1024)
                if (::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) < 0)
                    break;
            closedByClient = ScriptedTcpServer::WaitForClose(fd, 20000);
        });
        CModbusClient client(server.port());
        // A long wait: the limit ends the read, not the clock, however slow the machine.
        client.SetAnswerWaitMs(10000);
        EXPECT_FALSE(client.ConnectDevice(kDevice)) << c.what;
        const DeviceFailure why = client.LastFailure();
        EXPECT_EQ(why.kind, DeviceFailure::Kind::Malformed)
            << c.what << ": " << why.Text().toStdString();
        EXPECT_TRUE(std::any_of(c.details.begin(), c.details.end(),
                                [&why](const QString& d) { return why.detail.contains(d); }))
            << c.what << ": " << why.Text().toStdString();
        // The event loop runs on, as it does between an operator's requests.
        for (int i = 0; i < 1000 && !closedByClient; ++i)
            client.PumpSteps(5);
        EXPECT_TRUE(closedByClient) << c.what << ": the connection stayed open";
        EXPECT_EQ(client.LiveConnections(), 0) << c.what;
    }
}

} // namespace
