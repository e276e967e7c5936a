// Feeds arbitrary datagrams through the intake as the server socket hands them over, whole:
// the gate, the DHCP option reader (option overload, split options, options cut off or past
// the end), the choice of answer, the reply builders, the route, and the history row. Every
// reply that would leave is checked: a BOOTREPLY of a size the clients take, whose options
// the same reader takes back whole.
//
// The bytes of secs (offsets 8 and 9), which the server never reads, switch its options:
// bit 0 turns DHCP off, bit 1 echoes transaction IDs, bit 2 gives a one-hour lease.
//
// `-seed_dir=DIR` first writes a seed corpus of DHCP requests from the bound devices into DIR
// (libFuzzer warns that it does not know the flag, and goes on):
//   scripts/fuzz fuzz_dhcp_intake 600 -seed_dir=fuzz/corpus-fuzz_dhcp_intake
#include "core/CTarnwickModel.h"
#include "wire/DhcpOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class FixedHost : public CHostNetworkSource {
public:
    std::vector<AdapterInfo> Adapters() override {
        AdapterInfo a;
        a.m_strName = "eth0";
        a.m_strDescription = "eth0 (10.0.0.1)";
        a.m_strIp = "10.0.0.1";
        a.m_strMask = "255.255.255.0";
        a.m_nIndex = 1;
        a.m_bUp = a.m_bBroadcast = true;
        return {a};
    }
    std::optional<NetworkParamsInfo> NetworkParams() override {
        return NetworkParamsInfo{"fuzz-host", "plant.local", {"10.0.0.53", "10.0.0.54"}};
    }
    // Relays in 10.0.0.0/8 are reached, through the link or a router; nothing else is.
    RouteKind RouteTo(Ipv4Address destination) override {
        return destination.octets()[0] == 10 ? RouteKind::Unicast : RouteKind::Unreachable;
    }
};

void check(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 300 || bytes.size() > 576 || bytes[0] != 2)
        __builtin_trap();
    const DhcpOptions back = DhcpOptions::Read(bytes);
    if (!back.HasCookie() || back.WasCutOff())
        __builtin_trap();
    // Touch every byte so that ASan sees the whole reply.
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    if (sum == 0)
        __builtin_trap();
}

class CheckingSender : public CBootpSender {
public:
    bool Send(std::span<const std::uint8_t> bytes, const ReplyRoute& route) override {
        check(bytes);
        if (route.m_kind != ReplyRoute::Kind::Broadcast && route.m_address.isZero())
            __builtin_trap(); // a unicast needs an address to go to
        return true;
    }
};

struct Fixture {
    Fixture() {
        model.SetSender(&sender);
        model.SetRunning(true);
        model.ListAdapterNames();
        model.LoadAdapterParams(0);
        const MacAddress zero;
        CSetupListModel& list = model.setupList();
        list.AppendSetupRow({zero, Ipv4Address({10, 0, 0, 2}), Ipv4Address({255, 255, 255, 0}),
                             Ipv4Address({10, 0, 0, 254})},
                            1);
        list.AppendSetupRow(
            {MacAddress({0x02, 0x54, 0x57, 0, 0, 1}), Ipv4Address({10, 0, 0, 3}), {}, {}}, 1);
        list.AppendSetupRow({zero, Ipv4Address({10, 0, 0, 4}), Ipv4Address({255, 0, 0, 0}), {}}, 1);
    }
    FixedHost host;
    CheckingSender sender;
    CTarnwickModel model{&host};
};

// Requests of every DHCP type from the bound devices, some relayed, some with the options
// in sname and file, as starting points.
void writeSeeds(const QString& folder) {
    QDir().mkpath(folder);
    int n = 0;
    for (std::uint8_t type = 1; type <= 8; ++type)
        for (int variant = 0; variant < 4; ++variant) {
            std::vector<std::uint8_t> d(300, 0);
            d[0] = 1, d[1] = 1, d[2] = 6;
            d[4] = std::uint8_t(type * 17 + variant);
            if (variant == 1)
                d[28] = 0x02, d[29] = 0x54, d[30] = 0x57, d[33] = 1;
            if (variant == 2)
                d[24] = 10, d[25] = 99, d[27] = 1, d[3] = 1;
            if (variant == 3)
                d[12] = 10, d[15] = 2;
            d[236] = 99, d[237] = 130, d[238] = 83, d[239] = 99;
            std::vector<std::uint8_t> o = {53, 1,  type, 54, 4, 10, 0,  0,  1,  50, 4, 10, 0, 0,
                                           2,  55, 6,    1,  3, 6,  15, 28, 58, 57, 2, 2,  64};
            if (variant == 3) {
                o = {52, 1, 3, 255};
                const std::uint8_t file[] = {53, 1, type, 255};
                std::memcpy(d.data() + 108, file, sizeof file);
                const std::uint8_t sname[] = {55, 2, 59, 51, 255};
                std::memcpy(d.data() + 44, sname, sizeof sname);
            }
            o.push_back(255);
            std::copy(o.begin(), o.end(), d.begin() + 240);
            QFile f(QStringLiteral("%1/seed-%2").arg(folder).arg(n++));
            if (f.open(QIODevice::WriteOnly))
                f.write(reinterpret_cast<const char*>(d.data()), qint64(d.size()));
        }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-seed_dir=", 10) == 0)
            writeSeeds(QString::fromLocal8Bit((*argv)[i] + 10));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Fixture fixture;
    const std::uint8_t switches = size > 9 ? data[9] : 0;
    ReplyOptions options;
    options.m_bDhcp = !(switches & 1);
    options.m_bEchoTransactionId = switches & 2;
    options.m_nLeaseSeconds = (switches & 4) ? 3600 : dhcp::kInfiniteLease;
    fixture.model.SetReplyOptions(options);
    fixture.model.TakeInDatagram(data, size, 1);
    if (fixture.model.requestHistory().count() > 1000)
        fixture.model.requestHistory().ClearRequestRows();
    return 0;
}
