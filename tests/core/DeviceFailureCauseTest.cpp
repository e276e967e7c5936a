/*
 * Runs CDeviceProbe against scripted peers on loopback and checks both texts of a failed probe:
 * Reason, which tells what each protocol met, and Cause, which tells the operator what to do. A
 * case builds a Peer, its two port numbers go into DevicePorts, and the Peer must outlive
 * ProbeDevice because it owns the server. A protocol without a server gets a port from closedPort
 * and is refused. The second test cancels a probe from a timer, then uses the same CWaitCancel
 * again for a probe that must run to its end.
 */
#include "core/CDeviceProbe.h"
#include "core/DeviceSettings.h"
#include "net/CWaitCancel.h"
#include "support/ScriptedEipServer.h"
#include "support/ScriptedModbusServer.h"
#include "support/ScriptedTcpServer.h"
#include "support/UnfinishedConnects.h"
#include "wire/EipConstants.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <functional>
#include <memory>

// Why a device could not be brought, by what the operator can do about it: busy, reached but
// silent, unreachable, or not the maker's adapter; and the Cancel that ends a probe's wait.
namespace {

using Bytes = std::vector<std::uint8_t>;
const Ipv4Address kDevice(Ipv4Address::Octets{127, 0, 0, 1});

// Port 0 lets the system pick a free port. The number is read while the server still listens,
// since serverPort gives 0 afterwards; the destructor then closes it, so a connect to that number
// is refused.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

const QString kBusyEip =
    "The device is busy: out of resources or at its connection limit. Try again once other "
    "programs have closed their connections to it; a longer \"EtherNet/IP answer bound (ms)\" "
    "in Settings lets it answer later.";
const QString kBusyModbus =
    "The device is busy: out of resources or at its connection limit. Try again once other "
    "programs have closed their connections to it; a longer \"Modbus answer wait (ms)\" in "
    "Settings lets it answer later.";
const QString kSilentEip = "The device accepted the connection but did not answer in time: a "
                           "longer \"EtherNet/IP answer bound (ms)\" in Settings gives it more "
                           "time.";
const QString kUnreachableEip = "No connection to the device: check its address, its cable and "
                                "the interface; over a slow link a longer \"EtherNet/IP answer "
                                "bound (ms)\" in Settings helps.";
const QString kNotMaker = "The device answered, but it is not one of this maker's adapters: "
                          "this program does not configure it.";

// Whatever stands at the device's ports for one case; kept alive while the probe runs.
struct Peer {
    // A shared_ptr<void> can hold any of the server types and still runs the right destructor,
    // because the deleter is fixed when the pointer is made from its real type. It is null in the
    // case where nothing listens.
    std::shared_ptr<void> keep;
    quint16 eipPort = 0;
    quint16 modbusPort = 0;
};

template <class T> Peer eipPeer(std::shared_ptr<T> server, quint16 port) {
    return {server, port, closedPort()};
}

// Every Get_Attribute_Single answered with this general status.
Peer eipAnswering(std::uint8_t status, Bytes data = {}) {
    // The script runs after this function has returned, so it holds its own copies of status and
    // data.
    auto s = std::make_shared<ScriptedEipServer>(
        [status, data](int fd, const Bytes& m, const Bytes& cip) {
            ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, status, data));
        });
    return eipPeer(s, s->port());
}

// A peer that reads the session's registration and then does what act says with it.
Peer eipRegistration(std::function<void(int fd, const Bytes& request)> act) {
    // The handler needs the server's ReadExactly, but the server exists only once make_unique
    // returns. The handler therefore gets the address of the slot the server will stand in. It
    // takes a plain pointer, because a shared_ptr kept inside the server's own handler would form
    // a cycle and the server would never be destroyed.
    auto s = std::make_shared<std::unique_ptr<ScriptedTcpServer>>();
    // The server's own thread reads through it; the probe connects only once it is set.
    std::unique_ptr<ScriptedTcpServer>* server = s.get();
    *s = std::make_unique<ScriptedTcpServer>([server, act](int fd) {
        // A session registration is a 24-byte encapsulation header and 4 bytes of data.
        Bytes request(28);
        if ((*server)->ReadExactly(fd, request.data(), request.size()))
            act(fd, request);
    });
    return eipPeer(s, (*s)->port());
}

TEST(DeviceProbeCause, EachFailureNamesItsCauseAndTheSettingThatHelps) {
    // The peer is a factory, so a case's server starts only when its turn comes and is gone before
    // the next.
    const struct Case {
        const char* what;
        std::function<Peer()> peer;
        QString reason;
        QString cause;
    } cases[] = {
        {"EtherNet/IP busy: resource unavailable, even when asked again",
         [] { return eipAnswering(eip::kCipResourceUnavailable); },
         "127.0.0.1: EtherNet/IP: the device refused: general status 0x02 (resource "
         "unavailable); Modbus TCP: connection refused",
         kBusyEip},
        {"EtherNet/IP busy: the session refused for want of memory",
         [] {
             return eipRegistration([](int fd, const Bytes& request) {
                 Bytes reply = request;
                 // Offset 8 is the low byte of the header's little-endian status. The rest of the
                 // request goes back unchanged, so command and length still fit a registration
                 // reply.
                 reply[8] = std::uint8_t(eip::kEncapInsufficientMemory);
                 ScriptedEipServer::Write(fd, reply);
                 // Stays on the connection so that the probe meets the refusal; in the next case
                 // the handler returns at once and the probe sees a closed connection.
                 ScriptedTcpServer::WaitForClose(fd, 2000);
             });
         },
         "127.0.0.1: EtherNet/IP: the device refused the session: encapsulation status 0x0002 "
         "(insufficient memory); Modbus TCP: connection refused",
         kBusyEip},
        {"at its connection limit: accepted, then closed without an answer",
         [] { return eipRegistration([](int, const Bytes&) {}); },
         "127.0.0.1: EtherNet/IP: connection closed; Modbus TCP: connection refused", kBusyEip},
        {"Modbus busy: exception 06",
         [] {
             auto s = std::make_shared<ScriptedModbusServer>([](int fd, const Bytes& request) {
                 // Seven header bytes and the function code are kept. The length at offset 5
                 // becomes 3, for unit, function and exception code, and the high bit of the
                 // function code marks the reply as an exception.
                 Bytes reply(request.begin(), request.begin() + 8);
                 reply[5] = 3;
                 reply[7] |= 0x80;
                 reply.push_back(0x06);
                 ScriptedModbusServer::Write(fd, reply);
             });
             return Peer{s, closedPort(), s->port()};
         },
         "127.0.0.1: EtherNet/IP: connection refused; Modbus TCP: the device refused: Modbus "
         "exception 06 (server device busy)",
         kBusyModbus},
        {"reached but silent: the session is accepted, nothing answers",
         [] {
             // The server accepts the session without the script, which then drops the request, so
             // the bound runs out waiting for an answer and not for a connection.
             auto s = std::make_shared<ScriptedEipServer>([](int, const Bytes&, const Bytes&) {});
             return eipPeer(s, s->port());
         },
         "127.0.0.1: EtherNet/IP: no answer within 120 ms; Modbus TCP: connection refused",
         kSilentEip},
        {"unreachable: nothing listens",
         [] {
             return Peer{nullptr, closedPort(), closedPort()};
         },
         "127.0.0.1: connection refused", kUnreachableEip},
        {"unreachable: the connection does not come within the bound",
         [] {
             auto s = std::make_shared<UnfinishedConnects>();
             return eipPeer(s, s->port());
         },
         "127.0.0.1: EtherNet/IP: no connection within 120 ms; Modbus TCP: connection refused",
         kUnreachableEip},
        {"not the maker's adapter",
         [] {
             // Little-endian 0x012C is vendor 300. The same two bytes answer each attribute asked
             // for: they are not the maker's identity, and as a product name they would announce
             // 44 characters with one following, so the reason shows no name.
             return eipAnswering(0, {0x2C, 0x01});
         },
         "127.0.0.1 answered EtherNet/IP but is not a supported adapter (vendor 300)", kNotMaker},
    };
    DeviceSettings settings;
    // Short, because some cases wait it out in full; the number also stands in their expected
    // reasons.
    settings.m_nEipBoundMs = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Peer peer = c.peer();
        DevicePorts ports;
        ports.m_nEip = peer.eipPort;
        ports.m_nModbus = peer.modbusPort;
        CDeviceProbe probe(ports, settings);
        const CDeviceProbe::Result result = probe.ProbeDevice(kDevice, kDevice);
        // The kind is the same even where the device answered; the cases differ in Reason and
        // Cause.
        EXPECT_EQ(result.kind, CDeviceProbe::Kind::Unreachable);
        EXPECT_EQ(result.Reason(kDevice.toText()).toStdString(), c.reason.toStdString());
        EXPECT_EQ(result.Cause().toStdString(), c.cause.toStdString());
    }
}

// Cancel ends the wait at once, long before the bound, and nothing more goes out: not the
// rest of the EtherNet/IP requests, not the Modbus probe.
TEST(DeviceProbeCancel, CancelEndsTheWaitAtOnceAndSendsNothingMore) {
    ScriptedEipServer silent([](int, const Bytes&, const Bytes&) {});
    // This server listens so that a Modbus probe started after the cancel would show up in its
    // connection count.
    ScriptedModbusServer modbus([](int, const Bytes&) {});
    DevicePorts ports;
    ports.m_nEip = silent.port();
    ports.m_nModbus = modbus.port();
    DeviceSettings settings;
    settings.m_nEipBoundMs = 5000;
    CDeviceProbe probe(ports, settings);
    CWaitCancel cancel;
    QObject control;
    probe.SetCancel(&cancel);
    cancel.Arm(&control);
    // The timer needs this thread's event loop, so it can fire only if ProbeDevice handles events
    // while it waits. At 200 ms the first request is already out and the bound of 5000 ms is far
    // off.
    QTimer::singleShot(200, &cancel, &CWaitCancel::Cancel);
    QElapsedTimer clock;
    clock.start();
    const CDeviceProbe::Result result = probe.ProbeDevice(kDevice, kDevice);
    EXPECT_LT(clock.elapsed(), 1500) << "the wait ended with the cancel, not with the bound";
    cancel.Disarm();
    EXPECT_TRUE(result.Cancelled());
    EXPECT_EQ(result.Reason(kDevice.toText()), "127.0.0.1: cancelled");
    EXPECT_EQ(result.Cause(), QString());
    EXPECT_EQ(silent.cipRequests().size(), 1u);
    EXPECT_EQ(modbus.connections(), 0);

    // A cancel belongs to the operation it was given for: the next one runs in full.
    cancel.Arm(&control);
    // The same silent server now runs into a bound of 100 ms, which gives NoAnswer instead of a
    // cancel and lets the probe go on to Modbus.
    settings.m_nEipBoundMs = 100;
    CDeviceProbe again(ports, settings);
    again.SetCancel(&cancel);
    const CDeviceProbe::Result second = again.ProbeDevice(kDevice, kDevice);
    cancel.Disarm();
    EXPECT_FALSE(second.Cancelled());
    EXPECT_EQ(second.eip.kind, DeviceFailure::Kind::NoAnswer);
    EXPECT_GE(modbus.connections(), 1) << "the Modbus probe ran";
}

} // namespace
