#pragma once

#include "core/CTarnwickModel.h"
#include "support/FakeHostNetwork.h"
#include "support/NeighbourTable.h"
#include "support/RecordingMessageSink.h"
#include "support/RecordingSender.h"
#include "support/WidgetTestHelpers.h"
#include "ui/CTarnwickDlg.h"

#include <QLabel>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// What the EtherNet/IP and the Modbus TCP device windows' tests share: the window opened for
// the device of the loopback row, the switches and buttons it is driven by, the wait it
// shows, and the main window that opens it.
namespace devicewindow {

// The row every device window is opened for: the simulator's first device on loopback.
inline constexpr char kMac[] = "02-54-57-00-00-01";
inline constexpr char kIp[] = "127.0.0.1";
inline constexpr char kMask[] = "255.0.0.0";
inline constexpr char kGateway[] = "127.0.0.254";

// The host's neighbour table as it is once the device at kIp answered: its entry holds kMac,
// so a window's writes to the device of the row are let through.
inline QString LoopbackNeighbours() {
    static const NeighbourTable table(kSimAtLoopback);
    return table.file.fileName();
}

// A device window for the device of that row at this port, filled as the main window fills
// it. Only the EtherNet/IP window has the host's address, which its requests carry.
template <class Window> std::unique_ptr<Window> Make(CMessageSink& messages, quint16 port) {
    auto w = std::make_unique<Window>(messages, port);
    w->SetNeighbourTable(LoopbackNeighbours());
    w->m_strMac = kMac;
    w->m_strIp = kIp;
    if constexpr (requires { w->m_strHostIp; })
        w->m_strHostIp = kIp;
    w->m_strMask = kMask;
    w->m_strGateway = kGateway;
    return w;
}

// Made, read from its device and shown, as the operator first sees it.
template <class Window>::testing::AssertionResult ReadAndShow(Window& w) {
    if (!w.OnInitDialog())
        return ::testing::AssertionFailure() << "the window could not read its device";
    w.show();
    return ::testing::AssertionSuccess();
}

// Clicks the window's button with this object name.
void Click(QWidget* window, const char* button);

// Shows the window active, then moves the focus to each widget of path in turn, as Tab would;
// target is the last.
::testing::AssertionResult FocusAlong(QWidget* window, const std::vector<const char*>& path,
                                      QWidget** target);

// What a wait that keeps the event loop's input away showed while it lasted: whether the wait
// cursor was up, and each new text of line (when given) in order.
class WaitWatch {
public:
    explicit WaitWatch(QLabel* line = nullptr);
    void Stop() { m_timer.stop(); }
    void Clear();
    bool SawWaitCursor() const { return m_bWaitCursor; }
    const QStringList& texts() const { return m_texts; }

private:
    QLabel* m_line;
    QTimer m_timer;
    bool m_bWaitCursor = false;
    QStringList m_texts;
};

// The main window on loopback with the device ports given and its messages recorded.
struct MainWindowOnLoopback {
    MainWindowOnLoopback() = default;
    MainWindowOnLoopback(quint16 eipPort, quint16 modbusPort) { UsePorts(eipPort, modbusPort); }
    void UsePorts(quint16 eipPort, quint16 modbusPort);
    // BOOTP datagrams go to sent from here on, not to a socket.
    void RecordBootp() { model.SetSender(&sent); }
    // Appends the device's row (no gateway, transaction id 1) and selects it.
    void AddRow();
    // Shows the main window and watches its status line from here on: the device window's
    // first read is said there before that window shows.
    ::testing::AssertionResult ShowAndWatchStatusLine();

    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingMessageSink messages;
    RecordingSender sent;
    CTarnwickDlg main{model, messages, UdpEndpoints::Loopback()};
    DevicePorts ports;
    std::unique_ptr<widgettest::PaintedTexts> statusLine;
};

} // namespace devicewindow
