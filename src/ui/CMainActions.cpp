/*
 * Creates the main window's actions once, with their texts, shortcuts and starting state, and
 * arranges many of them in the menu bar. The same QAction objects can appear in several menus, so
 * enabling or disabling one here shows wherever it was added. UpdateForSelection() and
 * UpdateForRequest() set that state for the setup list and the request history; the other actions
 * keep the state they were created with unless changed from outside.
 */
#include "CMainActions.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {
QAction* action(const QString& text, QObject* parent) {
    return new QAction(text, parent);
}

// Enter first, so that the menus show the key as the keyboard names it; Return is the same
// key on the main block.
QList<QKeySequence> enterKeys() {
    return {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)};
}
} // namespace

CMainActions::CMainActions(QObject* parent) : QObject(parent) {
    m_addNewDevice = action(QStringLiteral("Add New Device"), this);
    m_deleteDevice = action(QStringLiteral("Delete Device"), this);
    // The setup list's own keys carry these out (Delete removes every selected row); the
    // menus show the keys, and inside the open menu the keys choose the item.
    m_deleteDevice->setShortcut(QKeySequence(Qt::Key_Delete));
    m_deviceInformation = action(QStringLiteral("Device Information"), this);
    m_deviceInformation->setShortcuts(enterKeys());
    m_resetSelected = action(QStringLiteral("Reset with Network Default"), this);
    m_copyMac = action(QStringLiteral("Copy MAC"), this);
    m_copyMac->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    m_copyIp = action(QStringLiteral("Copy IP"), this);
    m_copyIp->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    // Both copies act only while the setup list has the focus: Ctrl+C elsewhere is the
    // focused control's own copy.
    for (QAction* copy : {m_copyMac, m_copyIp})
        copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_deviceInformationForAddress =
        action(QStringLiteral("Device Information for address..."), this);
    m_disableBootp = action(QStringLiteral("Disable BOOTP"), this);
    m_findDevices = action(QStringLiteral("Find Devices..."), this);
    m_checkAll = action(QStringLiteral("Check All"), this);
    // Keeps QAction's default context, so the key works whichever control of the window has the
    // focus, unlike the copy keys above.
    m_checkAll->setShortcut(QKeySequence(Qt::Key_F5));

    // Has the same text as m_resetSelected but is separate from it: this one goes into the Device
    // menu and does not follow the selection in UpdateForSelection().
    m_resetDevice = action(QStringLiteral("Reset with Network Default"), this);
    // This action and the next read the same, so only the place where each is shown tells them
    // apart; CreateMenuBar() includes neither.
    m_clearRequestHistory = action(QStringLiteral("Clear History"), this);
    m_clearSetupList = action(QStringLiteral("Clear History"), this);
    m_startBootp = action(QStringLiteral("Start Bootp"), this);
    m_stopBootp = action(QStringLiteral("Stop Bootp"), this);
    m_settings = action(QStringLiteral("Settings..."), this);
    m_importSetupList = action(QStringLiteral("Import..."), this);
    // The buttons under each list keep their short "Export..."; the menu bar says which list.
    m_exportSetupList = action(QStringLiteral("Export device table..."), this);
    m_exportRequestHistory = action(QStringLiteral("Export request history..."), this);

    m_about = action(QStringLiteral("About Tarnwick..."), this);
    m_undo = action(QStringLiteral("Undo"), this);
    // CreateMenuBar() does not include this action, and a shortcut works only once its action has
    // been added to a widget.
    m_undo->setShortcut(QKeySequence::Undo);

    m_assignAddress = action(QStringLiteral("Assign Address..."), this);
    m_assignAddress->setShortcuts(enterKeys());
    m_copyRequestMac = action(QStringLiteral("Copy MAC"), this);
    m_copyRequestMac->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    for (QAction* a : {m_assignAddress, m_copyRequestMac}) {
        // The key counts only while the widget the action was added to, or a child of it, has the
        // focus. That lets m_copyMac and m_copyRequestMac share Ctrl+C on different widgets; if
        // both were window-wide, Qt would find the key ambiguous and trigger neither.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setEnabled(false);
    }
    m_help = action(QStringLiteral("Tarnwick Help"), this);
    m_help->setShortcut(QKeySequence(Qt::Key_F1));
    m_quit = action(QStringLiteral("Quit"), this);
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

// A new QAction is enabled and the constructor leaves these that way, so a first call is needed to
// match an empty selection. m_disableBootp follows online alone: a caller without a row must pass
// online as false too, or it stays enabled.
void CMainActions::UpdateForSelection(bool haveRow, bool online) {
    for (QAction* a : {m_deleteDevice, m_deviceInformation, m_resetSelected, m_copyMac, m_copyIp})
        a->setEnabled(haveRow);
    m_disableBootp->setEnabled(online);
}

// Disabling an action also switches off its shortcuts, so without a request Enter and Ctrl+C do
// not trigger these two.
void CMainActions::UpdateForRequest(bool haveRequest) {
    m_assignAddress->setEnabled(haveRequest);
    m_copyRequestMac->setEnabled(haveRequest);
}

// The bar belongs to parent, while the actions still belong to this object and are only referred
// to by the menus. The "&" in a title marks its Alt key, such as Alt+F for File.
QMenuBar* CMainActions::CreateMenuBar(QWidget* parent) const {
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("mainMenuBar"));
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    file->addActions({m_importSetupList, m_exportSetupList, m_exportRequestHistory});
    file->addSeparator();
    file->addAction(m_settings);
    file->addSeparator();
    file->addAction(m_quit);
    QMenu* device = bar->addMenu(QStringLiteral("&Device"));
    device->setObjectName(QStringLiteral("deviceMenu"));
    device->addActions(
        {m_addNewDevice, m_findDevices, m_checkAll, m_deviceInformationForAddress, m_resetDevice});
    QMenu* server = bar->addMenu(QStringLiteral("&Server"));
    server->setObjectName(QStringLiteral("serverMenu"));
    server->addActions({m_startBootp, m_stopBootp});
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    help->addActions({m_help, m_about});
    return bar;
}
