// Costs of the BOOTP hot path: building a reply, one request through the intake against
// setup lists of several sizes (no socket I/O), and appending a history row.
#include "common/ByteOrder.h"
#include "core/CBindingsImport.h"
#include "core/CTarnwickModel.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

class NullSender : public CBootpSender {
public:
    bool Send(std::span<const std::uint8_t> bytes, const ReplyRoute&) override {
        benchmark::DoNotOptimize(bytes.data());
        return true;
    }
};

HostNetworkParams host() {
    HostNetworkParams h;
    h.m_strHostIp = "192.168.0.2";
    h.m_strHostMask = "255.255.255.0";
    h.m_strHostGateway = "192.168.0.1";
    h.m_strDnsServer = "192.168.0.1";
    h.m_strSecondDns = "0000000000000000";
    h.m_strHostName = "commissioning-laptop";
    h.m_strDomainName = "plant.local";
    return h;
}

MacAddress macOf(int i) {
    return MacAddress(
        {0x00, 0x1A, 0x2B, std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)});
}

void BM_BuildBoundReply(benchmark::State& state) {
    const BootpServerInfo h = host().ServerInfo();
    const Ipv4Address ip({192, 168, 0, 10}), mask({255, 255, 255, 0}), gw({192, 168, 0, 1});
    const MacAddress mac({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F});
    const std::uint32_t xid = 4046586826u;
    BootpMessage m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildBoundReply(m, ip, mac, mask, gw, xid, h));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildBoundReply);

// A running server with `rows` bindings, taking in one request again and again. The history
// is emptied now and then outside the timing.
struct BoundServer {
    explicit BoundServer(int rows) {
        model.SetSender(&sender);
        model.hostParams() = host();
        model.SetRunning(true);
        for (int i = 0; i < rows; ++i)
            model.setupList().AppendSetupRow(
                {macOf(i), Ipv4Address::FromValue(0x0A000000u | unsigned(i)),
                 Ipv4Address({255, 0, 0, 0}), Ipv4Address({10, 0, 0, 1})},
                bootp::kFixedTransactionId);
    }
    // A BOOTREQUEST from the device bound in the last row.
    static std::vector<std::uint8_t> RequestFromLast(int rows) {
        std::vector<std::uint8_t> d(300, 0);
        d[0] = 1;
        d[1] = 1;
        const auto hw = macOf(rows - 1).octets();
        std::copy(hw.begin(), hw.end(), d.begin() + 28);
        return d;
    }
    void TakeIn(benchmark::State& state, const std::vector<std::uint8_t>& d) {
        for (auto _ : state) {
            if (model.requestHistory().count() >= 60000) {
                state.PauseTiming();
                model.requestHistory().ClearRequestRows();
                state.ResumeTiming();
            }
            model.TakeInDatagram(d.data(), d.size(), 2);
        }
    }
    CTarnwickModel model;
    NullSender sender;
};

// One request from the device bound in the last row: the lookup finds it and one reply is
// built; the cost must not grow with the table.
void BM_IntakeRequest(benchmark::State& state) {
    const int rows = int(state.range(0));
    BoundServer server(rows);
    server.TakeIn(state, BoundServer::RequestFromLast(rows));
}
BENCHMARK(BM_IntakeRequest)->Arg(10)->Arg(1000)->Arg(10000);

// The same for a DHCPDISCOVER (with the parameter list ISC's client sends): the options are
// read from the whole datagram, and the OFFER is built in the order they ask for.
void BM_IntakeDiscover(benchmark::State& state) {
    const int rows = int(state.range(0));
    BoundServer server(rows);
    std::vector<std::uint8_t> d = BoundServer::RequestFromLast(rows);
    d[2] = 6;
    const std::uint8_t options[] = {99, 130, 83, 99, 53, 1,  1, 55, 7,  1,  28,
                                    2,  3,   15, 6,  12, 57, 2, 2,  64, 255};
    std::copy(std::begin(options), std::end(options), d.begin() + 236);
    server.TakeIn(state, d);
    const CRequestHistoryModel& history = server.model.requestHistory();
    if (history.count() > 0 && history.row(0).m_strAnswer != QLatin1String("OFFER"))
        state.SkipWithError("the DISCOVER was not offered");
}
BENCHMARK(BM_IntakeDiscover)->Arg(10)->Arg(1000)->Arg(10000);

// As many devices asking as there are bindings, each iteration a different bound device in
// turn: what a plant full of devices costs, where one device asking again hides every cost
// that grows with the devices heard (the binding watch, the history's memory of devices).
std::vector<std::vector<std::uint8_t>> EveryDevice(int rows, bool discover) {
    std::vector<std::vector<std::uint8_t>> all;
    all.reserve(std::size_t(rows));
    for (int i = 0; i < rows; ++i) {
        std::vector<std::uint8_t> d(300, 0);
        d[0] = 1;
        d[1] = 1;
        d[2] = 6;
        const auto hw = macOf(i).octets();
        std::copy(hw.begin(), hw.end(), d.begin() + 28);
        if (discover) {
            const std::uint8_t options[] = {99, 130, 83, 99, 53, 1, 1, 55, 4, 1, 3, 6, 15, 255};
            std::copy(std::begin(options), std::end(options), d.begin() + 236);
        }
        all.push_back(std::move(d));
    }
    return all;
}

void TakeInEveryDevice(benchmark::State& state, bool discover, bool looking) {
    const int rows = int(state.range(0));
    BoundServer server(rows);
    server.model.bindingWatch().SetLooking(looking);
    const std::vector<std::vector<std::uint8_t>> all = EveryDevice(rows, discover);
    std::size_t next = 0;
    for (auto _ : state) {
        if (server.model.requestHistory().count() >= 60000) {
            state.PauseTiming();
            server.model.requestHistory().ClearRequestRows();
            state.ResumeTiming();
        }
        const std::vector<std::uint8_t>& d = all[next];
        server.model.TakeInDatagram(d.data(), d.size(), 2);
        next = next + 1 == all.size() ? 0 : next + 1;
    }
    const CRequestHistoryModel& history = server.model.requestHistory();
    const QLatin1String expected = discover ? QLatin1String("OFFER") : QLatin1String("BOOTREPLY");
    if (history.count() > 0 && history.row(history.count() - 1).m_strAnswer != expected)
        state.SkipWithError("the last device was not answered");
}

// Headless: nothing looks for the devices.
void BM_IntakeEveryDevice(benchmark::State& state) {
    TakeInEveryDevice(state, false, false);
}
BENCHMARK(BM_IntakeEveryDevice)->Arg(1000)->Arg(10000);

void BM_IntakeDiscoverEveryDevice(benchmark::State& state) {
    TakeInEveryDevice(state, true, false);
}
BENCHMARK(BM_IntakeDiscoverEveryDevice)->Arg(1000)->Arg(10000);

// The window's server: every bound reply starts a watch, and past the watch's bound the one
// replied to longest ago goes. No look runs, as no event loop turns.
void BM_IntakeEveryDeviceLooking(benchmark::State& state) {
    TakeInEveryDevice(state, false, true);
}
BENCHMARK(BM_IntakeEveryDeviceLooking)->Arg(1000)->Arg(10000);

// Appending to a history that already holds N rows: the cost must not grow with N.
void BM_HistoryAppend(benchmark::State& state) {
    const int start = int(state.range(0));
    CRequestHistoryModel model;
    const CRequestHistoryModel::Row row{0, "12:34:56", macOf(0x3C4D5E), Ipv4Address({10, 0, 0, 5}),
                                        1};
    for (int i = 0; i < start; ++i)
        model.AppendRequestRow(row);
    int appended = 0;
    for (auto _ : state) {
        model.AppendRequestRow(row);
        if (++appended == 4000) {
            // Back to the starting size, outside the timing.
            state.PauseTiming();
            model.ClearRequestRows();
            for (int i = 0; i < start; ++i)
                model.AppendRequestRow(row);
            appended = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_HistoryAppend)->Arg(0)->Arg(60000);

// Importing a plan of N bindings into an empty table, rules checked row by row.
void BM_ImportBindings(benchmark::State& state) {
    const int rows = int(state.range(0));
    QByteArray file = "mac,ip,mask,gateway\r\n";
    for (int i = 0; i < rows; ++i)
        file += (macOf(i).toText() + QStringLiteral(",10.%1.%2.%3,255.0.0.0,10.0.0.1\r\n")
                                         .arg(i >> 16)
                                         .arg((i >> 8) & 0xFF)
                                         .arg(i & 0xFF))
                    .toLatin1();
    for (auto _ : state) {
        state.PauseTiming();
        CSetupListModel list;
        state.ResumeTiming();
        const CBindingsImport::Outcome outcome = CBindingsImport(list).ImportBytes(file);
        if (outcome.m_nAdded != rows)
            state.SkipWithError("rows were refused");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ImportBindings)->Arg(200)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
