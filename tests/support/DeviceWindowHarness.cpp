/*
 * Drives device windows and the main window as an operator would, and records what a wait shows.
 * Helpers that can fail return an AssertionResult naming the step, so the test reports it at its
 * own line. MainWindowOnLoopback is set up in order: ports, then rows, then
 * ShowAndWatchStatusLine().
 */
#include "support/DeviceWindowHarness.h"

#include "support/TableRows.h"
#include "ui/CStatusLine.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace devicewindow {

void Click(QWidget* window, const char* button) {
    auto* b = window->findChild<QPushButton*>(QLatin1String(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
}

::testing::AssertionResult FocusAlong(QWidget* window, const std::vector<const char*>& path,
                                      QWidget** target) {
    // Qt gives keyboard focus only within an active window, so activation must succeed before the
    // first setFocus().
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return ::testing::AssertionFailure() << "the window did not become active";
    *target = nullptr;
    for (const char* name : path) {
        *target = window->findChild<QWidget*>(QLatin1String(name));
        if (!*target)
            return ::testing::AssertionFailure() << "no widget " << name;
        (*target)->setFocus();
    }
    // Only the last widget is checked; one that is disabled or takes no focus fails here. path
    // must hold at least one name.
    if (QApplication::focusWidget() != *target)
        return ::testing::AssertionFailure() << "the focus is not on " << path.back();
    return ::testing::AssertionSuccess();
}

// Samples from the event loop, so a text replaced before the loop runs again is missed. The label
// must outlive the sampling, as the pointer is plain.
WaitWatch::WaitWatch(QLabel* line) : m_line(line) {
    // A zero timer runs whenever the wait lets the event loop run at all.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const QCursor* cursor = QApplication::overrideCursor();
        if (cursor && cursor->shape() == Qt::WaitCursor)
            m_bWaitCursor = true;
        // Each text is kept once: A, B, A is recorded as A, B.
        if (m_line && !m_line->text().isEmpty() && !m_texts.contains(m_line->text()))
            m_texts << m_line->text();
    });
    m_timer.start(0);
}

// Forgets what was seen but leaves the timer running, so one watch can cover several waits.
void WaitWatch::Clear() {
    m_bWaitCursor = false;
    m_texts.clear();
}

void MainWindowOnLoopback::UsePorts(quint16 eipPort, quint16 modbusPort) {
    ports.m_nEip = eipPort;
    ports.m_nModbus = modbusPort;
    main.SetDevicePorts(ports);
    // The device windows check the row's MAC before each write.
    model.bindingWatch().SetNeighbourTable(LoopbackNeighbours());
}

void MainWindowOnLoopback::AddRow() {
    tablerows::Append(model.setupList(), {kMac, kIp, kMask, ""}, "1");
    // Append puts the row last, so its index is count - 1: with two rows already there, the new
    // one is 2.
    model.setupList().SelectRow(model.setupList().count() - 1);
}

::testing::AssertionResult MainWindowOnLoopback::ShowAndWatchStatusLine() {
    main.show();
    if (!QTest::qWaitForWindowExposed(&main))
        return ::testing::AssertionFailure() << "the main window was not exposed";
    // The status line shows a change at its next frame: the text watched from here on is the
    // one the rows added so far make.
    const auto* status = main.findChild<CStatusLine*>();
    if (!status)
        return ::testing::AssertionFailure() << "no status line view";
    if (!QTest::qWaitFor([status] { return !status->IsUpdatePending(); }))
        return ::testing::AssertionFailure() << "the status line never caught up";
    // Lets the pending paint happen before recording starts; otherwise the text from the added
    // rows would count as a new one.
    QApplication::processEvents();
    auto* line = main.findChild<QLabel*>("statusLine");
    if (!line)
        return ::testing::AssertionFailure() << "no status line";
    statusLine = std::make_unique<widgettest::PaintedTexts>(line);
    return ::testing::AssertionSuccess();
}

} // namespace devicewindow
