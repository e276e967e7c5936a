// Renders the program's windows into PNGs, for the README: the main window with a few
// requests and bindings, and the windows it opens (the device windows read a simulator
// started in this process on loopback).
// Usage: QT_QPA_PLATFORM=offscreen tarnwick-screenshot out.png [main|add|assign|reset|eip|modbus]
#include "CSimulator.h"
#include "common/ByteOrder.h"
#include "common/MakerOui.h"
#include "core/CTarnwickModel.h"
#include "ui/ApplicationSetup.h"
#include "ui/CEipSetupDlg.h"
#include "ui/CIpSetDlg.h"
#include "ui/CModbusSetupDlg.h"
#include "ui/CNewIpSetDlg.h"
#include "ui/CQtMessageSink.h"
#include "ui/CResetDlg.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>

#include <cstdio>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

void hear(CTarnwickModel& model, const QString& mac, std::uint32_t xid,
          std::array<std::uint8_t, 4> ciaddr = {0, 0, 0, 0}) {
    std::vector<std::uint8_t> d(300, 0);
    d[0] = 1;
    d[1] = 1;
    d[2] = 6;
    byteorder::writeLe32(d.data() + 4, xid);
    std::copy(ciaddr.begin(), ciaddr.end(), d.begin() + 12);
    const auto hw = MacAddress::FromLenientText(mac).octets();
    std::copy(hw.begin(), hw.end(), d.begin() + 28);
    model.TakeInDatagram(d.data(), d.size(), 0);
}

bool save(QWidget& w, const char* path) {
    w.show();
    QApplication::processEvents();
    if (w.grab().save(QString::fromLocal8Bit(path)))
        return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

// A device window filled from a simulator of the given protocols.
template <class Window> int deviceWindow(const char* path, SimProtocols protocols) {
    CSimulator sim(LoopbackSimDevice(protocols));
    QString error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    CStderrMessageSink messages;
    Window window(messages, protocols == SimProtocols::Eip ? sim.EipPort() : sim.ModbusPort());
    window.m_strMac = QStringLiteral("02-54-57-00-00-01");
    window.m_strIp = QStringLiteral("127.0.0.1");
    window.m_strMask = QStringLiteral("255.255.255.0");
    window.m_strGateway = QStringLiteral("192.168.1.1");
    if constexpr (std::is_same_v<Window, CEipSetupDlg>)
        window.m_strHostIp = QStringLiteral("127.0.0.1");
    if (!window.OnInitDialog())
        return 1;
    return save(window, path) ? 0 : 1;
}

// The pictures show a made-up host, not the machine they are made on.
class PictureHost : public CHostNetworkSource {
public:
    std::vector<AdapterInfo> Adapters() override {
        AdapterInfo adapter;
        adapter.m_strName = QStringLiteral("enp3s0");
        adapter.m_strDescription = QStringLiteral("enp3s0 (192.168.1.10)");
        adapter.m_strIp = QStringLiteral("192.168.1.10");
        adapter.m_strMask = QStringLiteral("255.255.255.0");
        adapter.m_strGateway = QStringLiteral("192.168.1.1");
        adapter.m_nIndex = 2;
        adapter.m_bUp = adapter.m_bBroadcast = true;
        return {adapter};
    }
    std::optional<NetworkParamsInfo> NetworkParams() override {
        return NetworkParamsInfo{QStringLiteral("line3-pc"), QStringLiteral("plant.local"), {}};
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ConfigureApplication();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    const QString which = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("main");
    if (which == QLatin1String("eip"))
        return deviceWindow<CEipSetupDlg>(argv[1], SimProtocols::Eip);
    if (which == QLatin1String("modbus"))
        return deviceWindow<CModbusSetupDlg>(argv[1], SimProtocols::Modbus);

    PictureHost host;
    CTarnwickModel model(&host);
    CStderrMessageSink messages;
    UdpEndpoints endpoints;
    endpoints.localAddress = QHostAddress(QHostAddress::LocalHost);
    endpoints.localPort = 0;
    endpoints.destination = QHostAddress(QHostAddress::LocalHost);
    CTarnwickDlg window(model, messages, endpoints);
    if (!window.OnInitDialog())
        return 1;
    window.OnStartBootp();

    const QString maker = QString::fromLatin1(bootp::kMakerOuiPrefix);
    const auto bind = [&](const QString& mac, std::uint8_t host, std::uint32_t xid) {
        model.setupList().AppendSetupRow({*MacAddress::Parse(mac), Ipv4Address({192, 168, 1, host}),
                                          Ipv4Address({255, 255, 255, 0}),
                                          Ipv4Address({192, 168, 1, 1})},
                                         xid);
    };
    bind(maker + "-00-10-01", 101, 4046586826u);
    bind(maker + "-00-10-02", 102, 2864434397u);
    hear(model, maker + "-00-10-01", 0x1A2B3C4D);
    hear(model, "00-1B-63-84-45-E6", 0x00C0FFEE, {192, 168, 1, 57});
    hear(model, maker + "-00-10-02", 0x55AA55AA);
    hear(model, maker + "-00-10-03", 0x01020304);
    model.setupList().SelectRow(1);
    model.LoadAdapterParams(0);

    if (which == QLatin1String("add")) {
        CNewIpSetDlg add(model.adapters(), model.hostParams(), messages);
        return save(add, argv[1]) ? 0 : 1;
    }
    if (which == QLatin1String("assign")) {
        CIpSetDlg assign(model.adapters(), model.hostParams(), model.setupList(), messages,
                         *MacAddress::Parse(maker + "-00-10-02"));
        return save(assign, argv[1]) ? 0 : 1;
    }
    if (which == QLatin1String("reset")) {
        CResetDlg reset(MacAddress::Parse(maker + "-00-10-02"), messages);
        return save(reset, argv[1]) ? 0 : 1;
    }
    return save(window, argv[1]) ? 0 : 1;
}
