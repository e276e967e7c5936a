#pragma once

#include <QObject>

class QAction;
class QMenuBar;
class QWidget;

// Every command of the main window as one QAction: the pop-up menus and the menu bar list
// them and the buttons trigger them, so a command has one text, one key and one enabled state
// wherever it shows. The frame connects each action to what it does; the actions themselves
// decide nothing.
class CMainActions : public QObject {
    Q_OBJECT
public:
    explicit CMainActions(QObject* parent);

    // The setup list's commands, as its pop-up menu lists them.
    QAction* m_addNewDevice = nullptr;
    QAction* m_deleteDevice = nullptr;
    QAction* m_deviceInformation = nullptr;
    // The menu's reset acts on the selected row; the button's asks for a MAC address first.
    QAction* m_resetSelected = nullptr;
    QAction* m_copyMac = nullptr;
    QAction* m_copyIp = nullptr;
    QAction* m_deviceInformationForAddress = nullptr;
    QAction* m_disableBootp = nullptr;
    QAction* m_findDevices = nullptr;
    // F5: looks for every row's device at its address.
    QAction* m_checkAll = nullptr;

    // The buttons' commands.
    QAction* m_resetDevice = nullptr;
    QAction* m_clearRequestHistory = nullptr;
    QAction* m_clearSetupList = nullptr;
    QAction* m_startBootp = nullptr;
    QAction* m_stopBootp = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_importSetupList = nullptr;
    QAction* m_exportSetupList = nullptr;
    QAction* m_exportRequestHistory = nullptr;

    // The window's keys: F1 and Ctrl+Z, anywhere in it.
    QAction* m_about = nullptr;
    QAction* m_undo = nullptr;

    // The request history's pop-up menu: the heard request's binding, as a double-click
    // makes it, and its MAC.
    QAction* m_assignAddress = nullptr;
    QAction* m_copyRequestMac = nullptr;
    // F1: the manual inside the program.
    QAction* m_help = nullptr;
    // Ctrl+Q: ends the program as the close box does.
    QAction* m_quit = nullptr;

    // Greys the items that need a selected row, and Disable BOOTP unless that row's device
    // answers at its address.
    void UpdateForSelection(bool haveRow, bool online);
    // Greys the request history's items while no request has the focus.
    void UpdateForRequest(bool haveRequest);

    // The window's menu bar: File, Device, Server and Help, made of the actions above.
    QMenuBar* CreateMenuBar(QWidget* parent) const;
};
