// Feeds arbitrary datagrams through the BOOTP intake as the server socket would hand them
// over: gate, maker filter, lookup with replies, and the history row.
#include "common/MakerOui.h"
#include "core/CTarnwickModel.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

class CheckingSender : public CBootpSender {
public:
    // Every datagram that leaves is a complete BOOTREPLY of at least the record's size; touch
    // every byte so ASan sees the whole of it.
    bool Send(std::span<const std::uint8_t> bytes, const ReplyRoute&) override {
        unsigned sum = 0;
        for (std::uint8_t b : bytes)
            sum += b;
        if (bytes.size() < 300 || bytes[0] != 2 || sum == 0)
            __builtin_trap();
        return true;
    }
};

struct Fixture {
    Fixture() {
        model.SetSender(&sender);
        model.SetRunning(true);
        model.hostParams().m_strHostIp = "10.0.0.1";
        model.hostParams().m_strDomainName = "plant.local";
        const MacAddress zero;
        const MacAddress maker =
            *MacAddress::Parse(QString::fromLatin1(bootp::kMakerOuiPrefix) + "-00-00-01");
        CSetupListModel& list = model.setupList();
        list.AppendSetupRow({zero, Ipv4Address({10, 0, 0, 2}), Ipv4Address({255, 0, 0, 0}), {}}, 1);
        list.AppendSetupRow({maker, Ipv4Address({10, 0, 0, 3}), {}, {}}, 1);
        list.AppendSetupRow({zero, Ipv4Address({10, 0, 0, 4}), {}, Ipv4Address({1, 1, 1, 1})}, 1);
    }
    CheckingSender sender;
    CTarnwickModel model;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Fixture fixture;
    // The first byte, when present, switches the maker filter, as the check box would.
    fixture.model.SetDeviceOnly(size > 0 && (data[0] & 0x80) && (data[0] & 0x01));
    fixture.model.TakeInDatagram(data, size, 1);
    if (fixture.model.requestHistory().count() > 1000)
        fixture.model.requestHistory().ClearRequestRows();
    return 0;
}
