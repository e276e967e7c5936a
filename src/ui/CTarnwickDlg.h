#pragma once

#include "core/CDeviceProbe.h"
#include "core/CTarnwickModel.h"
#include "core/DeviceSettings.h"
#include "net/CDeviceDiscovery.h"
#include "net/DevicePorts.h"
#include "ui/CFileChooser.h"
#include "ui/CMessageSink.h"

#include <QDialog>
#include <QPersistentModelIndex>

#include <optional>

class QCheckBox;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
class CHistoryFilterProxy;
class CHistoryPictureProxy;
class QLabel;
class QTimer;
class QLineEdit;

// The main window: both lists, the server controls and the setup list's commands. It shows
// the model's state and routes every command to the model; it decides nothing itself.
class CTarnwickDlg : public QDialog {
    Q_OBJECT
public:
    CTarnwickDlg(CTarnwickModel& model, CMessageSink& messages,
                 UdpEndpoints endpoints = UdpEndpoints(), QWidget* parent = nullptr);
    ~CTarnwickDlg() override;

    // Reads the adapters, opens the server socket and sets the controls' start state.
    // False when the server socket cannot be opened: the message has been shown and
    // socketError holds the system's reason; the program must end.
    bool OnInitDialog(QString* socketError = nullptr);

    // Where Device Information finds the device protocols; the standard ports unless set.
    void SetDevicePorts(const DevicePorts& ports);
    // Where the settings are kept; they are read now and written when the settings window
    // closes with Ok. A --device-timeout of this run sets every wait for devices, whatever is
    // kept. Without this call the defaults hold and nothing is written.
    void UseDeviceSettings(const DeviceSettingsFile& file, std::optional<int> deviceTimeoutMs = {});
    // Where Find Devices looks: its ports, the neighbour table and the broadcast targets. The
    // standard ports and the host's interfaces unless set.
    void SetDiscoveryOptions(const CDeviceDiscovery::Options& options);
    // The settings the probe and the device windows use now.
    const DeviceSettings& deviceSettings() const { return m_deviceSettings; }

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
    bool IsMenuArmed() const { return m_bMenuArmed; }

    // The pop-up menu with its items enabled as the current table and selection allow.
    QMenu* CreateSetupListMenu(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void BuildControls();
    // The focus chain: the lists, the buttons of both lists and the server, the maker filter,
    // then the controls added since, About and the files' buttons.
    void SetTabOrder();
    void CreateColumns();
    void UpdateServerButtons();
    void ScrollToLastRequest();
    void OnRequestRowsInserted(int first, int last);
    void KeepTopRequestInView();
    bool IsHistoryHeld() const;
    void ScheduleStatusUpdate();
    void UpdateStatusLine();
    // What a device is being asked while no device window shows, painted at once since the
    // wait does not return to the event loop; an empty text puts the status line back.
    void ShowDeviceProgress(const QString& text);
    // Says in the status line how many rows a command removed and that they can come back.
    void NoteRemoval(int rows, const QString& what);
    bool OnSetupListKey(QKeyEvent* event);
    void OpenSetupListMenuFromKeyboard();
    // The checks a binding window runs before it closes with OK: a refusal or a No keeps it
    // open with what was typed. True when the binding may go out.
    bool ConfirmNewDevice(QWidget* dialog, const SetupEntry& entry);
    // rebind is set when the operator agreed to move the device's binding to ip.
    bool ConfirmAssignment(QWidget* dialog, const MacAddress& mac, Ipv4Address ip, bool& rebind);
    // Asks before a binding that looks like a slip for the chosen interface's network.
    bool ConfirmNetwork(QWidget* dialog, const QString& ip, const QString& mask,
                        const QString& gateway);
    // The request history row behind an index of the view (or of any model between).
    int HistoryRow(const QModelIndex& index) const;
    CFileChooser& FileChooser();
    // The kept settings, and what this run uses: them, or the --device-timeout of the run.
    void ApplyDeviceSettings(const DeviceSettings& saved);
    // The probe of ip, then the window of the protocol it found, or why it found none. The
    // window shows the binding of the row it was asked for from, when there is one.
    void OpenDeviceWindow(const QString& ip, const std::optional<SetupEntry>& binding);
    // Add New Device, starting with mac and ip when they are given.
    void AddNewDevice(const QString& mac, const QString& ip);

    CTarnwickModel& m_model;
    CMessageSink& m_messages;
    UdpEndpoints m_endpoints;
    DevicePorts m_devicePorts;
    CDeviceDiscovery::Options m_discoveryOptions;
    std::optional<DeviceSettingsFile> m_settingsFile;
    std::optional<int> m_deviceTimeoutMs;
    DeviceSettings m_savedSettings;
    DeviceSettings m_deviceSettings;
    std::unique_ptr<CDeviceProbe> m_probe;
    bool m_bMenuArmed = false;
    bool m_bScrollPending = false;
    bool m_bStatusPending = false;
    bool m_bPointerOverHistory = false;
    int m_nNewRequests = 0;
    qint64 m_nRequestsHeard = 0;
    QPersistentModelIndex m_pressedRequest; // the history row under the last left press
    QPersistentModelIndex m_topRequest;     // the top row, kept in place while rows go

    QTableView* m_requestList = nullptr;
    QTableView* m_setupList = nullptr;
    CHistoryPictureProxy* m_imageList = nullptr;
    CHistoryFilterProxy* m_historyFilter = nullptr;
    QLineEdit* m_requestFilter = nullptr;
    QPushButton* m_btnNewRequests = nullptr;
    QLabel* m_statusLine = nullptr;
    QLabel* m_statusHint = nullptr;
    QString m_strStatusNote;
    QString m_strSaveProblem;
    QToolButton* m_btnUndo = nullptr;
    static inline const QString kDeleteWhat = QStringLiteral("Delete Device");
    QTimer* m_statusNoteTimer = nullptr;
    static constexpr int kStatusNoteMs = 15000;
    QPushButton* m_btnClearRequests = nullptr;
    QPushButton* m_btnClearSetup = nullptr;
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnStop = nullptr;
    QPushButton* m_btnAddNew = nullptr;
    QPushButton* m_btnReset = nullptr;
    QCheckBox* m_btnDeviceOnly = nullptr;
    QToolButton* m_btnAbout = nullptr;
    QPushButton* m_btnSettings = nullptr;
    std::unique_ptr<CFileChooser> m_ownFileChooser;
    CFileChooser* m_pFileChooser = nullptr;
    QPushButton* m_btnImportSetup = nullptr;
    QPushButton* m_btnExportSetup = nullptr;
    QPushButton* m_btnExportRequests = nullptr;
    QPushButton* m_btnFindDevices = nullptr;
};
