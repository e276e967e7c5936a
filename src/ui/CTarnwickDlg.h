#pragma once

#include "core/CDeviceProbe.h"
#include "core/CTarnwickModel.h"
#include "net/DevicePorts.h"
#include "ui/CFileChooser.h"
#include "ui/CMessageSink.h"

#include <QDialog>

class QCheckBox;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
class CHistoryPictureProxy;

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

    void OnStartBootp();
    void OnStopBootp();
    void OnClearRequestHistory();
    void OnClearSetupList();
    void OnAddNewDevice();
    void OnResetDevice();
    void OnResetSelected();
    void OnDeleteDevice();
    void OnDeviceInformation();
    void OnRequestDblClk(const QModelIndex& index);
    void OnAbout();
    void OnImportSetupList();
    void OnExportSetupList();
    void OnExportRequestHistory();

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
    CFileChooser& FileChooser();

    CTarnwickModel& m_model;
    CMessageSink& m_messages;
    UdpEndpoints m_endpoints;
    DevicePorts m_devicePorts;
    std::unique_ptr<CDeviceProbe> m_probe;
    bool m_bMenuArmed = false;
    bool m_bScrollPending = false;

    QTableView* m_requestList = nullptr;
    QTableView* m_setupList = nullptr;
    CHistoryPictureProxy* m_imageList = nullptr;
    QPushButton* m_btnClearRequests = nullptr;
    QPushButton* m_btnClearSetup = nullptr;
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnStop = nullptr;
    QPushButton* m_btnAddNew = nullptr;
    QPushButton* m_btnReset = nullptr;
    QCheckBox* m_btnDeviceOnly = nullptr;
    QToolButton* m_btnAbout = nullptr;
    std::unique_ptr<CFileChooser> m_ownFileChooser;
    CFileChooser* m_pFileChooser = nullptr;
    QPushButton* m_btnImportSetup = nullptr;
    QPushButton* m_btnExportSetup = nullptr;
    QPushButton* m_btnExportRequests = nullptr;
};
