#include "net/CDeviceDiscovery.h"
#include "sim/SimThread.h"
#include "support/NetNamespace.h"
#include "wire/DeviceIdentityText.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

// The Modbus TCP side of a range discovery on loopback, where every 127.0.0.x is the host's
// own: hosts that take a connection and never answer, in front of simulated devices.
namespace {

// A TCP port that takes connections (the kernel completes them) and never says a word.
class SilentListener {
public:
    SilentListener(const std::string& address, quint16 port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        if (m_fd < 0 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0)
            Close();
    }
    ~SilentListener() { Close(); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    bool ok() const { return m_fd >= 0; }
    quint16 Port() const {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        return ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) == 0
                   ? ntohs(a.sin_port)
                   : 0;
    }

private:
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// A host that takes a Modbus TCP connection and never answers holds a probe until that
// probe's bound. As many such hosts as are probed at once come first in the range; the
// Modbus TCP devices after them are still found, with their names, in the default time.
TEST(ModbusRangeProbeTest, SilentHostsBeforeGoodOnesCostTheirOwnBound) {
    constexpr int kSilent = CDeviceDiscovery::kModbusConcurrency;
    constexpr int kGood = 4;
    std::vector<std::unique_ptr<SilentListener>> silent;
    silent.push_back(std::make_unique<SilentListener>("127.0.0.1", 0));
    ASSERT_TRUE(silent.back()->ok());
    const quint16 port = silent.back()->Port();
    std::vector<Ipv4Address> range = {*Ipv4Address::Parse(u"127.0.0.1")};
    for (int i = 2; i <= kSilent; ++i) {
        const std::string address = "127.0.0." + std::to_string(i);
        silent.push_back(std::make_unique<SilentListener>(address, port));
        ASSERT_TRUE(silent.back()->ok()) << address;
        range.push_back(*Ipv4Address::Parse(QString::fromStdString(address)));
    }
    std::vector<std::unique_ptr<SimThread>> good;
    for (int i = 0; i < kGood; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(kSilent + 1 + i);
        SimConfig config = LoopbackSimDevice(SimProtocols::Modbus);
        config.m_listenAddress = QHostAddress(address);
        config.m_nModbusPort = port;
        good.push_back(std::make_unique<SimThread>(config));
        ASSERT_TRUE(good.back()->started()) << good.back()->error().toStdString();
        range.push_back(*Ipv4Address::Parse(address));
    }
    PlainUdp noEip(0); // nobody answers ListIdentity: the devices are found by Modbus TCP
    ASSERT_TRUE(noEip.ok());
    CDeviceDiscovery::Options o;
    o.m_bBroadcast = false;
    o.m_range = range;
    o.m_nEipPort = noEip.LocalPort();
    o.m_nModbusPort = port;
    o.m_strNeighbourTable.clear();
    ASSERT_EQ(o.m_nDurationMs, CDeviceDiscovery::kDefaultDurationMs);
    CDeviceDiscovery discovery;
    QSignalSpy finished(&discovery, &CDeviceDiscovery::finished);
    ASSERT_TRUE(discovery.Start(o));
    ASSERT_TRUE(finished.wait(o.m_nDurationMs + 5000));
    std::set<QString> named;
    for (const DiscoveredDevice& d : discovery.Devices())
        if (d.m_identity.productName == "Virtual I/O Adapter" &&
            DeviceIdentityText::Revision(d.m_identity) == "1.005")
            named.insert(d.m_ip.toText());
    std::set<QString> expected;
    for (int i = 0; i < kGood; ++i)
        expected.insert(QStringLiteral("127.0.0.%1").arg(kSilent + 1 + i));
    EXPECT_EQ(named, expected);
}

} // namespace
