#include "CKeptWindowState.h"

#include "core/CTarnwickModel.h"
#include "ui/CServerInterfaceChooser.h"

#include <QMetaObject>
#include <QWidget>

namespace {
const QString kWindowName = QStringLiteral("main");
}

CKeptWindowState::CKeptWindowState(QWidget& window, CTarnwickModel& model,
                                   CServerInterfaceChooser& chooser)
    : m_window(window), m_model(model), m_chooser(chooser) {}

void CKeptWindowState::Use(const DeviceSettingsFile& file) {
    m_file = file;
}

void CKeptWindowState::Restore() {
    if (!m_file)
        return;
    m_chooser.ChooseInterface(m_file->ServerInterface());
    m_pendingGeometry = m_file->WindowGeometry(kWindowName);
    if (m_window.isVisible()) {
        m_window.restoreGeometry(m_pendingGeometry);
        m_pendingGeometry.clear();
    }
}

void CKeptWindowState::Shown() {
    // Put back once the window is up: showing it the first time gives it its layout's size
    // again, which a kept smaller size would lose to.
    if (m_pendingGeometry.isEmpty())
        return;
    QMetaObject::invokeMethod(
        &m_window,
        [this] {
            m_window.restoreGeometry(m_pendingGeometry);
            m_pendingGeometry.clear();
        },
        Qt::QueuedConnection);
}

void CKeptWindowState::Save(bool onlyInterface) {
    if (!m_file)
        return;
    if (!onlyInterface)
        m_file->SetWindowGeometry(kWindowName, m_window.saveGeometry());
    // A binding window may have chosen since the chooser last did.
    m_file->SaveServerInterface(m_model.adapters().ChosenInterfaceName());
}
