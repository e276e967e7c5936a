// Renders the program's windows into PNGs, for the README: the main window with a few
// requests and bindings, and the windows it opens (the device windows read a simulator
// started in this process on loopback).
// Usage: QT_QPA_PLATFORM=offscreen tarnwick-screenshot out.png
// [main|add|assign|reset|eip|modbus]... (several windows make one picture, one under the other)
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
#include <QComboBox>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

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

std::optional<QPixmap> grabbed(QWidget& w) {
    w.show();
    // The lists and the status line take in what changed once per frame: a few frames later
    // the window shows it all.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    return w.grab();
}

// A device window filled from a simulator of the given protocols.
template <class Window> std::optional<QPixmap> deviceWindow(SimProtocols protocols) {
    CSimulator sim(LoopbackSimDevice(protocols));
    QString error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return std::nullopt;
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
        return std::nullopt;
    return grabbed(window);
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

// One window's picture: the main window with a few requests and bindings, or a window it
// opens.
std::optional<QPixmap> picture(const QString& which) {
    if (which == QLatin1String("eip"))
        return deviceWindow<CEipSetupDlg>(SimProtocols::Eip);
    if (which == QLatin1String("modbus"))
        return deviceWindow<CModbusSetupDlg>(SimProtocols::Modbus);

    PictureHost host;
    CTarnwickModel model(&host);
    CStderrMessageSink messages;
    UdpEndpoints endpoints;
    endpoints.localAddress = QHostAddress(QHostAddress::LocalHost);
    endpoints.localPort = 0;
    endpoints.destination = QHostAddress(QHostAddress::LocalHost);
    CTarnwickDlg window(model, messages, endpoints);
    if (!window.OnInitDialog())
        return std::nullopt;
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
    // The main window's chooser shows a choice once the window has been back in front; the
    // picture shows it at once.
    if (auto* chooser = window.findChild<QComboBox*>(QStringLiteral("interface")))
        chooser->setCurrentIndex(0);

    if (which == QLatin1String("add")) {
        CNewIpSetDlg add(model.adapters(), model.hostParams(), messages);
        return grabbed(add);
    }
    if (which == QLatin1String("assign")) {
        CIpSetDlg assign(model.adapters(), model.hostParams(), model.setupList(), messages,
                         *MacAddress::Parse(maker + "-00-10-02"));
        return grabbed(assign);
    }
    if (which == QLatin1String("reset")) {
        CResetDlg reset(MacAddress::Parse(maker + "-00-10-02"), messages);
        return grabbed(reset);
    }
    return grabbed(window);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ConfigureApplication();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png [main|add|assign|reset|eip|modbus]...\n", argv[0]);
        return 2;
    }
    QStringList which;
    for (int i = 2; i < argc; ++i)
        which << QString::fromLocal8Bit(argv[i]);
    if (which.isEmpty())
        which << QStringLiteral("main");
    // Several windows make one picture, one under the other.
    std::vector<QPixmap> pictures;
    for (const QString& name : which) {
        std::optional<QPixmap> one = picture(name);
        if (!one)
            return 1;
        pictures.push_back(*one);
    }
    constexpr int kGap = 8;
    QSize size(0, -kGap);
    for (const QPixmap& one : pictures)
        size = QSize(std::max(size.width(), one.width()), size.height() + kGap + one.height());
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    int top = 0;
    for (const QPixmap& one : pictures) {
        painter.drawPixmap(0, top, one);
        top += one.height() + kGap;
    }
    painter.end();
    if (!out.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
