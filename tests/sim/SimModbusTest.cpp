/*
 * Drives the simulator over loopback with one libmodbus client per test and checks registers,
 * writes, exceptions, restarts and injected faults. The fixture owns a simulator running on its
 * own thread and the client context connected to it, and startWith() replaces both when a test
 * needs another configuration. Ordinary requests go through libmodbus, raw() sends PDUs its client
 * would not build, and sim->call() reads device state behind the protocol. A test that restarts
 * the device must wait out the reboot and call connect() again before its next request.
 */
#include "CSimDevice.h"
#include "sim/SimThread.h"
#include "support/PlainTcp.h"

#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

// The simulator's Modbus TCP side driven by libmodbus's own client: a peer we did not write
// checks that the register file, the writes, the restart and the exceptions are standard.
namespace {

using Regs = std::vector<std::uint16_t>;

class SimModbusTest : public ::testing::Test {
protected:
    void SetUp() override { startWith(LoopbackSimConfig()); }
    void TearDown() override { disconnect(); }

    // Replaces the simulator and client, so a test can call it again after SetUp. The client goes
    // first, and the reset ends the old simulator's thread before the new one is built; plain
    // assignment would run both at once for a moment.
    void startWith(const SimConfig& config) {
        disconnect();
        sim.reset();
        sim = std::make_unique<SimThread>(config);
        ASSERT_TRUE(sim->started()) << sim->error().toStdString();
        connect();
    }
    // Always makes a fresh context, dropping any old one. The port was copied when the simulator
    // started, so reconnecting after a reboot relies on the device listening on the same number
    // again.
    void connect() {
        disconnect();
        ctx = modbus_new_tcp("127.0.0.1", sim->modbusPort());
        ASSERT_NE(ctx, nullptr);
        modbus_set_slave(ctx, 1);
        modbus_set_response_timeout(ctx, 2, 0);
        ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
    }
    // The null check and the reset to nullptr let connect(), startWith() and TearDown each call
    // this without freeing a context twice.
    void disconnect() {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
            ctx = nullptr;
        }
    }
    Regs read(int address, int count) {
        // The 0xDEAD filler keeps a failed read from passing as a register that holds 0.
        Regs r(std::size_t(count), 0xDEAD);
        const int n = modbus_read_input_registers(ctx, address, count, r.data());
        EXPECT_EQ(n, count) << modbus_strerror(errno);
        return r;
    }
    // The exception code of a refused request, or 0 when it was not refused that way.
    static int exceptionOf(int result) {
        // libmodbus reports exception code n as errno MODBUS_ENOBASE + n, so a result of -1 with
        // MODBUS_ENOBASE + 2 gives 2, illegal data address. From + 12 on come the library's own
        // errors, such as a bad CRC, and those give 0, as does a timeout.
        return result == -1 && errno > MODBUS_ENOBASE && errno < MODBUS_ENOBASE + 12
                   ? errno - MODBUS_ENOBASE
                   : 0;
    }
    // Sends a raw PDU (unit id first) and gives the whole answer after the MBAP header. The
    // answer is read from the socket directly, since libmodbus's client does not know the
    // length of a Diagnostics answer.
    std::vector<std::uint8_t> raw(const std::vector<std::uint8_t>& pdu) {
        EXPECT_GT(modbus_send_raw_request(ctx, pdu.data(), int(pdu.size())), 0);
        const int fd = modbus_get_socket(ctx);
        // Collects n bytes however TCP splits them. A wait of 2 seconds without data, a close or
        // an error ends it early, so the caller gets a short vector rather than a hang.
        auto take = [fd](std::size_t n) {
            std::vector<std::uint8_t> out;
            while (out.size() < n) {
                pollfd p{fd, POLLIN, 0};
                std::uint8_t b[300];
                if (::poll(&p, 1, 2000) != 1)
                    break;
                // Asks only for what is still missing, so later bytes stay in the socket for the
                // next reader, which may be libmodbus.
                const ssize_t got = ::recv(fd, b, n - out.size(), 0);
                if (got <= 0)
                    break;
                out.insert(out.end(), b, b + got);
            }
            return out;
        };
        const std::vector<std::uint8_t> mbap = take(6);
        if (mbap.size() < 6)
            return {};
        // The length field counts from the unit id on, so the result starts with the unit id just
        // as the PDU sent did. An exception answer has length 0x0003 and gives three bytes, such
        // as 1, 0x84, 0x03.
        return take(std::size_t((mbap[4] << 8) | mbap[5]));
    }

    std::unique_ptr<SimThread> sim;
    modbus_t* ctx = nullptr;
};

TEST_F(SimModbusTest, RegisterFileAsTheProgramReadsIt) {
    EXPECT_EQ(read(0x1003, 1), Regs({0x0105}));
    // These two registers are the date that the longer read below meets again at index 11, since
    // 0x1005 + 11 is 0x1010.
    EXPECT_EQ(read(0x1010, 2), Regs({0x0813, 0x2018}));
    // "Virtual I/O Adapter" is 19 characters: one zero byte, then the date inside the block.
    EXPECT_EQ(read(0x1005, 17), Regs({19, 0x5669, 0x7274, 0x7561, 0x6C20, 0x492F, 0x4F20, 0x4164,
                                      0x6170, 0x7465, 0x7200, 0x0813, 0x2018, 0, 0, 0, 0}));
    EXPECT_EQ(read(0x1045, 2), Regs({1, 1}));
}

TEST_F(SimModbusTest, LongNameSharesItsBytesWithTheReleaseDate) {
    SimConfig config = LoopbackSimConfig();
    config.m_identity.m_strName = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"); // 26
    startWith(config);
    const Regs r = read(0x1005, 17);
    // The length still counts all 26 characters, including the four the date covers. Characters
    // are packed two to a register from r[1] on, so 21 to 24 fall on r[11] and r[12].
    EXPECT_EQ(r[0], 26);
    EXPECT_EQ(r[1], 0x4142);
    EXPECT_EQ(r[10], 0x5354) << "characters 19 and 20, S and T";
    EXPECT_EQ(r[11], 0x0813) << "where U V W X would be, the date's bytes";
    EXPECT_EQ(r[12], 0x2018);
    EXPECT_EQ(r[13], 0x595A) << "and the name goes on after it with Y Z";
}

TEST_F(SimModbusTest, SwitchesAreWrittenAndReadBack) {
    std::uint16_t off = 0;
    ASSERT_EQ(modbus_write_registers(ctx, 0x1045, 1, &off), 1) << modbus_strerror(errno);
    ASSERT_EQ(modbus_write_registers(ctx, 0x1046, 1, &off), 1) << modbus_strerror(errno);
    EXPECT_EQ(read(0x1045, 1), Regs({0}));
    EXPECT_EQ(read(0x1046, 1), Regs({0}));
    // Both start as true so that the checks below fail if the lambda never runs.
    bool bootp = true, arp = true;
    sim->call([&](CSimulator& s) {
        bootp = s.Device().BootpEnabled();
        arp = s.Device().ArpEnabled();
    });
    EXPECT_FALSE(bootp);
    EXPECT_FALSE(arp);
    const std::uint16_t both[2] = {1, 1};
    ASSERT_EQ(modbus_write_registers(ctx, 0x1045, 2, both), 2);
    EXPECT_EQ(read(0x1045, 2), Regs({1, 1}));
}

// Each refusal must carry its own code: address for a range not fully served, value for bad
// contents, function for an unsupported request. 0x1003 can be read but not written, and the write
// of two registers at 0x1046 fails because it runs on to 0x1047.
TEST_F(SimModbusTest, RefusedRequestsGetStandardExceptions) {
    const std::uint16_t one = 1, two = 2;
    std::uint16_t r[4];
    EXPECT_EQ(exceptionOf(modbus_write_registers(ctx, 0x1003, 1, &one)),
              MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    EXPECT_EQ(exceptionOf(modbus_write_registers(ctx, 0x1046, 2,
                                                 std::array<std::uint16_t, 2>{1, 1}.data())),
              MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    EXPECT_EQ(exceptionOf(modbus_write_registers(ctx, 0x1045, 1, &two)),
              MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    EXPECT_EQ(exceptionOf(modbus_read_input_registers(ctx, 0x2000, 1, r)),
              MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    EXPECT_EQ(exceptionOf(modbus_read_input_registers(ctx, 0x1045, 4, r)),
              MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    // The same address answers function 4, input registers, so here it is function 3 that is
    // refused.
    EXPECT_EQ(exceptionOf(modbus_read_registers(ctx, 0x1003, 1, r)),
              MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    // Raw: 126 registers in one read, Diagnostics sub-function 2, a cut write.
    EXPECT_EQ(raw({1, 0x04, 0x10, 0x03, 0x00, 126}), std::vector<std::uint8_t>({1, 0x84, 0x03}));
    EXPECT_EQ(raw({1, 0x08, 0x00, 0x02, 0x00, 0x00}), std::vector<std::uint8_t>({1, 0x88, 0x01}));
    // The byte count promises 2 data bytes but only one follows.
    EXPECT_EQ(raw({1, 0x10, 0x10, 0x45, 0x00, 0x01, 0x02, 0x00}),
              std::vector<std::uint8_t>({1, 0x90, 0x03}));
    // Still serving on the same connection afterwards.
    EXPECT_EQ(read(0x1003, 1), Regs({0x0105}));
}

TEST_F(SimModbusTest, RestartIsEchoedThenTheDeviceReboots) {
    const std::vector<std::uint8_t> restart = {1, 0x08, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(raw(restart), restart);
    // The loopback configuration reboots in 200 ms: 50 ms lands inside the outage, and the further
    // 400 ms passes its end. Changing that delay means changing these sleeps too.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(PlainTcp::Refused("127.0.0.1", sim->modbusPort())) << "down while rebooting";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    connect();
    EXPECT_EQ(read(0x1003, 1), Regs({0x0105}));
}

TEST_F(SimModbusTest, ReturnQueryDataEchoesTheRequest) {
    // Sub-function 0 differs from the restart request only in its fourth byte, so a device that
    // ignored that byte would reboot here.
    for (const std::vector<std::uint8_t>& echo :
         {std::vector<std::uint8_t>{1, 0x08, 0x00, 0x00, 0x12, 0x34},
          std::vector<std::uint8_t>{1, 0x08, 0x00, 0x00, 0xFF, 0x00}})
        EXPECT_EQ(raw(echo), echo);
    // No restart follows: the device still answers on the same connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read(0x1003, 1), Regs({0x0105}));
}

TEST_F(SimModbusTest, BootpSwitchDecidesWhetherTheAddressSurvivesAReboot) {
    SimConfig config = LoopbackSimConfig();
    config.m_strStaticIp = "10.5.6.7";
    startWith(config);
    const std::vector<std::uint8_t> restart = {1, 0x08, 0x00, 0x01, 0x00, 0x00};
    // Reads both values in one call on the simulator's thread, so they belong to the same moment.
    // The call blocks, which keeps the captured reference to s valid.
    auto state = [this] {
        std::pair<QString, bool> s;
        sim->call([&](CSimulator& sim) { s = {sim.Device().Ip(), sim.Device().WantsAddress()}; });
        return s;
    };
    // With a static address configured the BOOTP switch starts at 0, where the default
    // configuration reads 1.
    EXPECT_EQ(read(0x1045, 1), Regs({0}));
    raw(restart);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(state(), std::make_pair(QStringLiteral("10.5.6.7"), false)) << "BOOTP off keeps it";

    // The reboot ended the old session, so the write needs a new connection.
    connect();
    const std::uint16_t on = 1;
    ASSERT_EQ(modbus_write_registers(ctx, 0x1045, 1, &on), 1);
    EXPECT_EQ(state(), std::make_pair(QStringLiteral("10.5.6.7"), false))
        << "the switch takes effect at the next boot";
    raw(restart);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(state(), std::make_pair(QString(), true)) << "BOOTP on asks again at boot";
}

TEST_F(SimModbusTest, WriteExceptionFault) {
    SimConfig config = LoopbackSimConfig();
    config.m_faults.m_bWriteException = true;
    startWith(config);
    const std::uint16_t off = 0;
    EXPECT_EQ(exceptionOf(modbus_write_registers(ctx, 0x1045, 1, &off)),
              MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    // The fault hits writes only: the read is answered, and the switch keeps its starting value of
    // 1.
    EXPECT_EQ(read(0x1045, 1), Regs({1})) << "a refused write changes nothing";
}

TEST_F(SimModbusTest, DelayAndMuteFaults) {
    SimConfig config = LoopbackSimConfig();
    config.m_faults.m_nDelayMs = 300;
    startWith(config);
    // Taken after startWith() so that starting and connecting do not count towards the 300 ms.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read(0x1003, 1), Regs({0x0105}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    config.m_faults.m_nDelayMs = 0;
    config.m_faults.m_bMute = true;
    startWith(config);
    // Half a second keeps the test short. It must follow startWith(), whose new context is set to
    // 2 seconds.
    modbus_set_response_timeout(ctx, 0, 500000);
    std::uint16_t r = 0;
    EXPECT_EQ(modbus_read_input_registers(ctx, 0x1003, 1, &r), -1);
    // ETIMEDOUT tells silence apart from a connection the device closed.
    EXPECT_EQ(errno, ETIMEDOUT) << modbus_strerror(errno);
}

TEST_F(SimModbusTest, NonModbusBytesCloseTheConnection) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // A header is transaction, protocol, then length, two bytes each. In the HTTP case "GE" lands
    // on the transaction and "T " on the protocol, giving 0x5420 instead of 0. The half frame
    // announces 6 bytes and sends 2, so only the device's 300 ms frame timeout can end it.
    const std::vector<Case> cases = {
        {"protocol identifier 1", {0, 1, 0, 1, 0, 6, 1, 4, 0x10, 0x03, 0, 1}},
        {"length 0", {0, 1, 0, 0, 0, 0, 1}},
        {"length 300", {0, 1, 0, 0, 0x01, 0x2C, 1, 4}},
        {"half a frame, then nothing", {0, 1, 0, 0, 0, 6, 1, 4}},
        {"HTTP", {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}},
    };
    for (const Case& c : cases) {
        PlainTcp peer("127.0.0.1", sim->modbusPort());
        ASSERT_TRUE(peer.Send(c.bytes)) << c.what;
        EXPECT_TRUE(peer.WaitClosed(3000)) << c.what;
    }
    EXPECT_EQ(read(0x1003, 1), Regs({0x0105})) << "the first client is still served";
}

} // namespace
