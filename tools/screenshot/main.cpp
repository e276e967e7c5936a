// Renders the main window with a few requests and bindings into a PNG, for the README.
// Usage: QT_QPA_PLATFORM=offscreen tarnwick-screenshot out.png
#include "bootp/CTarnwickModel.h"
#include "bootp/MakerOui.h"
#include "common/ByteOrder.h"
#include "ui/CQtMessageSink.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>

#include <cstdio>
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
    const auto hw = MacTextToBytes(mac);
    std::copy(hw.begin(), hw.end(), d.begin() + 28);
    model.TakeInDatagram(d.data(), d.size(), 0);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    CTarnwickModel model;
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
    model.setupList().AppendSetupRow({maker + "-00-10-01", "192.168.1.101", "255.255.255.0",
                                      "192.168.1.1"},
                                     "4046586826");
    model.setupList().AppendSetupRow({maker + "-00-10-02", "192.168.1.102", "255.255.255.0",
                                      "192.168.1.1"},
                                     "2864434397");
    hear(model, maker + "-00-10-01", 0x1A2B3C4D);
    hear(model, "00-1B-63-84-45-E6", 0x00C0FFEE, {192, 168, 1, 57});
    hear(model, maker + "-00-10-02", 0x55AA55AA);
    hear(model, maker + "-00-10-03", 0x01020304);
    model.setupList().SelectRow(1);

    window.show();
    app.processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
