#pragma once

#include "core/CDeviceProbe.h"
#include "core/CTarnwickModel.h"
#include "core/DeviceSettings.h"
#include "net/CDeviceDiscovery.h"
#include "net/DevicePorts.h"
#include "ui/CFileChooser.h"
#include "ui/CMessageSink.h"

#include <QDialog>

#include <memory>
#include <optional>

class CDeviceWindows;
class CKeptWindowState;
class CHelpDlg;
class CMainActions;
class CRequestHistoryView;
class CSetupListCommands;
class CSetupListView;
class CStatusLine;
class CTableFiles;
class QMenu;

// The main window: a frame around its views (the request history, the device table and the
// status line) and one set of actions the menu and the buttons share. It builds them, wires
// them to the model and to the command classes, and decides nothing itself. A new feature of
// this window goes into a view or a command class, not here.
class CTarnwickDlg : public QDialog {
    Q_OBJECT
public:
    CTarnwickDlg(CTarnwickModel& model, CMessageSink& messages,
                 UdpEndpoints endpoints = UdpEndpoints(), QWidget* parent = nullptr);
    ~CTarnwickDlg() override;

    // Reads the adapters, opens the server socket and sets the controls' start state; with
    // kept settings (UseDeviceSettings first), puts back the window's size and the server's
    // interface, and starts serving when they say to serve at launch.
    // False when the server socket cannot be opened: the message has been shown and
    // socketError holds the system's reason; the program must end.
    bool OnInitDialog(QString* socketError = nullptr);

    // Where Device Information finds the device protocols; the standard ports unless set.
    void SetDevicePorts(const DevicePorts& ports);
    // Where the settings are kept; they are read now and written when the settings window
    // closes with Ok. A --device-timeout of this run sets every wait for devices, whatever is
    // kept. Without this call the defaults hold and nothing is written. The window's size and
    // the server's interface are kept there too, when the window closes.
    void UseDeviceSettings(const DeviceSettingsFile& file, std::optional<int> deviceTimeoutMs = {});
    // Where Find Devices looks: its ports, the neighbour table and the broadcast targets. The
    // standard ports and the host's interfaces unless set.
    void SetDiscoveryOptions(const CDeviceDiscovery::Options& options);
    // The settings the probe and the device windows use now.
    const DeviceSettings& deviceSettings() const;

    void OnStartBootp();
    void OnStopBootp();
    void OnClearRequestHistory();
    void OnClearSetupList();
    void OnAddNewDevice();
    void OnResetDevice();
    void OnResetSelected();
    void OnDeleteDevice();
    // Puts back the rows the last Clear, Delete or reset removed (Ctrl+Z, or Undo in the
    // status line).
    void OnUndo();
    // Why the device table on the disk is behind the one shown; empty once it is saved.
    void SetTableSaveProblem(const QString& reason);
    void OnDeviceInformation();
    // Asks for an address, then as ShowDeviceInformation. Nothing is bound and no BOOTP
    // datagram is sent.
    void OnDeviceInformationForAddress();
    // Probes the device at ip and opens its window, as Device Information does for a row.
    void ShowDeviceInformation(const QString& ip);
    // Turns BOOTP off in the first selected row's device, after the operator agrees.
    void OnDisableBootp();
    // The Find Devices window, searching from the moment it opens.
    void OnFindDevices();
    void OnRequestDblClk(const QModelIndex& index);
    void OnAbout();
    // The manual inside the program (F1), in a window that stays open beside this one.
    void OnHelp();
    void OnSettings();
    void OnImportSetupList();
    void OnExportSetupList();
    void OnExportRequestHistory();
    // Removes every selected setup row (the Delete key).
    void OnDeleteSelectedRows();
    void OnCopyMac();
    void OnCopyIp();
    // Scrolls the request history to its newest row and follows new rows again.
    void OnShowNewestRequests();
    // Narrows the request history to rows whose MAC or IP address contains text.
    void SetRequestFilter(const QString& text);
    // The status line as it reads now (the hint line, when there is one, after a line break).
    QString StatusText() const;
    // A note after the status line, e.g. "Reboot sent to 10.90.0.20", for a while.
    void ShowStatusNote(const QString& note);

    // Where Import... and Export... ask for a file; the system's file dialog unless set.
    void SetFileChooser(CFileChooser* chooser);

    // Opens the setup list's pop-up menu at a screen position, when a right-button press
    // on the list armed it.
    void ShowSetupListMenu(const QPoint& globalPos);
    bool IsMenuArmed() const;

    // The pop-up menu with its items enabled as the current table and selection allow.
    QMenu* CreateSetupListMenu(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    // Escape ends the program; while devices are bound, only after the operator agrees.
    bool MayEndByEscape();
    // Each action to the command that carries it out.
    void ConnectActions();
    // The focus chain follows the screen: top to bottom, left to right.
    void SetTabOrder();
    // Both lists show their models; the window opens as wide as the setup list's columns
    // with eight rows in each list, and the lists take whatever room it is given beyond.
    void CreateColumns();
    void UpdateServerButtons();

    CTarnwickModel& m_model;
    CMessageSink& m_messages;
    UdpEndpoints m_endpoints;
    CMainActions* m_actions = nullptr;
    CRequestHistoryView* m_history = nullptr;
    CSetupListView* m_setup = nullptr;
    CStatusLine* m_status = nullptr;
    std::unique_ptr<CKeptWindowState> m_kept;
    bool m_bInitialised = false; // OnInitDialog has run and succeeded
    std::unique_ptr<CSetupListCommands> m_setupCommands;
    std::unique_ptr<CDeviceWindows> m_devices;
    std::unique_ptr<CTableFiles> m_files;
    CHelpDlg* m_help = nullptr;
};
