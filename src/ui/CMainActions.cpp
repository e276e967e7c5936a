#include "CMainActions.h"

#include <QAction>
#include <QKeySequence>

namespace {
QAction* action(const QString& text, QObject* parent) {
    return new QAction(text, parent);
}
} // namespace

CMainActions::CMainActions(QObject* parent) : QObject(parent) {
    m_addNewDevice = action(QStringLiteral("Add New Device"), this);
    m_deleteDevice = action(QStringLiteral("Delete Device"), this);
    m_deviceInformation = action(QStringLiteral("Device Information"), this);
    m_resetSelected = action(QStringLiteral("Reset with Network Default"), this);
    m_copyMac = action(QStringLiteral("Copy MAC"), this);
    m_copyIp = action(QStringLiteral("Copy IP"), this);
    m_deviceInformationForAddress =
        action(QStringLiteral("Device Information for address..."), this);
    m_disableBootp = action(QStringLiteral("Disable BOOTP"), this);
    m_findDevices = action(QStringLiteral("Find Devices..."), this);
    m_checkAll = action(QStringLiteral("Check All"), this);
    m_checkAll->setShortcut(QKeySequence(Qt::Key_F5));

    m_resetDevice = action(QStringLiteral("Reset with Network Default"), this);
    m_clearRequestHistory = action(QStringLiteral("Clear History"), this);
    m_clearSetupList = action(QStringLiteral("Clear History"), this);
    m_startBootp = action(QStringLiteral("Start Bootp"), this);
    m_stopBootp = action(QStringLiteral("Stop Bootp"), this);
    m_settings = action(QStringLiteral("Settings..."), this);
    m_importSetupList = action(QStringLiteral("Import..."), this);
    m_exportSetupList = action(QStringLiteral("Export..."), this);
    m_exportRequestHistory = action(QStringLiteral("Export..."), this);

    m_about = action(QStringLiteral("About Tarnwick..."), this);
    m_about->setShortcut(QKeySequence(Qt::Key_F1));
    m_undo = action(QStringLiteral("Undo"), this);
    m_undo->setShortcut(QKeySequence::Undo);
}

void CMainActions::UpdateForSelection(bool haveRow, bool online) {
    for (QAction* a : {m_deleteDevice, m_deviceInformation, m_resetSelected, m_copyMac, m_copyIp})
        a->setEnabled(haveRow);
    m_disableBootp->setEnabled(online);
}
