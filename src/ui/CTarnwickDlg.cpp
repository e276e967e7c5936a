#include "CTarnwickDlg.h"

#include "core/DeviceReason.h"
#include "core/ServerPortReason.h"
#include "ui/CAboutDlg.h"
#include "ui/CDeviceWindows.h"
#include "ui/CMainActions.h"
#include "ui/CRequestHistoryView.h"
#include "ui/CSetupListCommands.h"
#include "ui/CSetupListView.h"
#include "ui/CStatusLine.h"
#include "ui/CTableFiles.h"
#include "ui/DialogParts.h"
#include "ui/Pictures.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

CTarnwickDlg::CTarnwickDlg(CTarnwickModel& model, CMessageSink& messages, UdpEndpoints endpoints,
                           QWidget* parent)
    : QDialog(parent), m_model(model), m_messages(messages), m_endpoints(std::move(endpoints)) {
    setWindowTitle(messages::kWindowCaption);
    setWindowIcon(pictures::ApplicationIcon());
    // A fixed-size window with a minimise button and no maximise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    BuildControls();
}

CTarnwickDlg::~CTarnwickDlg() {
    m_model.CloseServerSocket();
}

void CTarnwickDlg::BuildControls() {
    m_actions = new CMainActions(this);
    // F1 and Ctrl+Z work anywhere in the window.
    addAction(m_actions->m_about);
    addAction(m_actions->m_undo);
    m_history = new CRequestHistoryView(m_model, *m_actions, this);
    m_setup = new CSetupListView(m_model, *m_actions, this);
    m_status = new CStatusLine(m_model, m_actions->m_undo, this);

    auto* top = new QVBoxLayout(this);
    top->addWidget(m_history);
    top->addWidget(m_setup);
    top->addWidget(m_status);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    m_setupCommands = std::make_unique<CSetupListCommands>(m_model, m_messages, *m_status, this);
    m_devices = std::make_unique<CDeviceWindows>(m_model, m_messages, *m_status, this);
    m_files = std::make_unique<CTableFiles>(m_model, m_messages, this);

    ConnectActions();
    connect(m_history->m_btnDeviceOnly, &QCheckBox::toggled, &m_model,
            &CTarnwickModel::SetDeviceOnly);
    connect(m_history, &CRequestHistoryView::requestChosen, this, &CTarnwickDlg::OnRequestDblClk);
    connect(m_setup, &CSetupListView::deleteRowsRequested, this,
            &CTarnwickDlg::OnDeleteSelectedRows);
    connect(m_setup, &CSetupListView::deviceInformationRequested, this,
            &CTarnwickDlg::OnDeviceInformation);
    SetTabOrder();
}

void CTarnwickDlg::ConnectActions() {
    const auto on = [this](QAction* action, void (CTarnwickDlg::*command)()) {
        connect(action, &QAction::triggered, this, command);
    };
    CMainActions& a = *m_actions;
    on(a.m_addNewDevice, &CTarnwickDlg::OnAddNewDevice);
    on(a.m_deleteDevice, &CTarnwickDlg::OnDeleteDevice);
    on(a.m_deviceInformation, &CTarnwickDlg::OnDeviceInformation);
    on(a.m_resetSelected, &CTarnwickDlg::OnResetSelected);
    on(a.m_copyMac, &CTarnwickDlg::OnCopyMac);
    on(a.m_copyIp, &CTarnwickDlg::OnCopyIp);
    on(a.m_deviceInformationForAddress, &CTarnwickDlg::OnDeviceInformationForAddress);
    on(a.m_disableBootp, &CTarnwickDlg::OnDisableBootp);
    on(a.m_findDevices, &CTarnwickDlg::OnFindDevices);
    on(a.m_resetDevice, &CTarnwickDlg::OnResetDevice);
    on(a.m_clearRequestHistory, &CTarnwickDlg::OnClearRequestHistory);
    on(a.m_clearSetupList, &CTarnwickDlg::OnClearSetupList);
    on(a.m_startBootp, &CTarnwickDlg::OnStartBootp);
    on(a.m_stopBootp, &CTarnwickDlg::OnStopBootp);
    on(a.m_settings, &CTarnwickDlg::OnSettings);
    on(a.m_importSetupList, &CTarnwickDlg::OnImportSetupList);
    on(a.m_exportSetupList, &CTarnwickDlg::OnExportSetupList);
    on(a.m_exportRequestHistory, &CTarnwickDlg::OnExportRequestHistory);
    on(a.m_about, &CTarnwickDlg::OnAbout);
    on(a.m_undo, &CTarnwickDlg::OnUndo);
}

void CTarnwickDlg::SetTabOrder() {
    const CRequestHistoryView& h = *m_history;
    const CSetupListView& s = *m_setup;
    dialogparts::chainTabOrder({
        h.m_list,
        s.m_list,
        h.m_btnClear,
        s.m_btnClear,
        s.m_btnReset,
        s.m_btnAddNew,
        h.m_btnStart,
        h.m_btnStop,
        h.m_btnDeviceOnly,
        // Added since, in the order they were made.
        h.m_btnAbout,
        h.m_btnExport,
        s.m_btnImport,
        s.m_btnExport,
        h.m_filter,
        h.m_btnNewRequests, // only while it shows
        h.m_btnSettings,
        s.m_btnFindDevices,
    });
    // The window opens with the focus on the first control of the chain.
    h.m_list->setFocus();
}

bool CTarnwickDlg::OnInitDialog(QString* socketError) {
    m_model.ListAdapterNames();
    CreateColumns();

    QString reason;
    int systemError = 0;
    if (!m_model.OpenServerSocket(m_endpoints, &reason, &systemError)) {
        if (socketError)
            *socketError = reason;
        // The box says why on its last line, and what to do about it.
        m_messages.Warning(nullptr, messages::kCaption,
                           devicereason::WithReason(
                               messages::kSocketFailure,
                               serverportreason::Line(systemError, reason, m_endpoints.localPort,
                                                      QCoreApplication::applicationFilePath())));
        return false;
    }
    m_setup->DisarmMenu();
    m_model.SetRunning(false);
    UpdateServerButtons();
    m_status->Update();

    return true;
}

void CTarnwickDlg::CreateColumns() {
    m_history->ShowModel();
    m_status->WatchModel();
    const int columns = m_setup->ShowModel();

    // Both lists are as wide as the setup list's columns and show eight rows; the window
    // keeps the size its layout gives it, so it follows the font.
    QTableView* setupList = m_setup->m_list;
    const int frame = 2 * setupList->frameWidth();
    const int rowHeight = setupList->verticalHeader()->defaultSectionSize();
    const QSize listSize(columns + frame + setupList->verticalScrollBar()->sizeHint().width(),
                         setupList->horizontalHeader()->sizeHint().height() + rowHeight * 8 +
                             frame);
    for (QTableView* view : {m_history->m_list, setupList})
        view->setFixedSize(listSize);
}

void CTarnwickDlg::UpdateServerButtons() {
    m_actions->m_startBootp->setEnabled(!m_model.IsRunning());
    m_actions->m_stopBootp->setEnabled(m_model.IsRunning());
}

void CTarnwickDlg::OnStartBootp() {
    m_model.SetRunning(true);
    UpdateServerButtons();
}

void CTarnwickDlg::OnStopBootp() {
    m_model.SetRunning(false);
    UpdateServerButtons();
}

void CTarnwickDlg::OnClearRequestHistory() {
    m_model.requestHistory().ClearRequestRows();
}

// The commands below are the command classes' and the views'; the window only forwards.

void CTarnwickDlg::OnClearSetupList() {
    m_setupCommands->ClearSetupList();
}

void CTarnwickDlg::OnAddNewDevice() {
    m_setupCommands->AddNewDevice(QString(), QString());
}

void CTarnwickDlg::OnResetDevice() {
    m_setupCommands->ResetDevice();
}

void CTarnwickDlg::OnResetSelected() {
    m_setupCommands->ResetSelected();
}

void CTarnwickDlg::OnDeleteDevice() {
    m_setupCommands->DeleteDevice();
}

void CTarnwickDlg::OnDeleteSelectedRows() {
    m_setupCommands->DeleteSelectedRows();
}

void CTarnwickDlg::OnUndo() {
    m_setupCommands->Undo();
}

void CTarnwickDlg::OnCopyMac() {
    m_setupCommands->CopyMac();
}

void CTarnwickDlg::OnCopyIp() {
    m_setupCommands->CopyIp();
}

void CTarnwickDlg::OnRequestDblClk(const QModelIndex& index) {
    m_setupCommands->AssignFromRequest(m_history->HistoryRow(index));
}

void CTarnwickDlg::SetDevicePorts(const DevicePorts& ports) {
    m_devices->SetDevicePorts(ports);
}

void CTarnwickDlg::UseDeviceSettings(const DeviceSettingsFile& file,
                                     std::optional<int> deviceTimeoutMs) {
    m_devices->UseDeviceSettings(file, deviceTimeoutMs);
}

const DeviceSettings& CTarnwickDlg::deviceSettings() const {
    return m_devices->deviceSettings();
}

void CTarnwickDlg::SetDiscoveryOptions(const CDeviceDiscovery::Options& options) {
    m_devices->SetDiscoveryOptions(options);
}

void CTarnwickDlg::OnSettings() {
    m_devices->Settings();
}

void CTarnwickDlg::OnDeviceInformation() {
    m_devices->DeviceInformation();
}

void CTarnwickDlg::ShowDeviceInformation(const QString& ip) {
    m_devices->ShowDeviceInformation(ip);
}

void CTarnwickDlg::OnDeviceInformationForAddress() {
    m_devices->DeviceInformationForAddress();
}

void CTarnwickDlg::OnDisableBootp() {
    m_devices->DisableBootp();
}

void CTarnwickDlg::OnFindDevices() {
    m_devices->FindDevices([this](const QString& mac, const QString& ip, const QString& name) {
        m_setupCommands->AddNewDevice(mac, ip, name);
    });
}

void CTarnwickDlg::SetFileChooser(CFileChooser* chooser) {
    m_files->SetFileChooser(chooser);
}

void CTarnwickDlg::OnImportSetupList() {
    m_files->ImportSetupList();
}

void CTarnwickDlg::OnExportSetupList() {
    m_files->ExportSetupList();
}

void CTarnwickDlg::OnExportRequestHistory() {
    m_files->ExportRequestHistory();
}

void CTarnwickDlg::OnShowNewestRequests() {
    m_history->ShowNewestRequests();
}

void CTarnwickDlg::SetRequestFilter(const QString& text) {
    m_history->SetFilter(text);
}

QString CTarnwickDlg::StatusText() const {
    return m_status->Text();
}

void CTarnwickDlg::ShowStatusNote(const QString& note) {
    m_status->ShowNote(note);
}

void CTarnwickDlg::SetTableSaveProblem(const QString& reason) {
    m_status->SetSaveProblem(reason);
}

QMenu* CTarnwickDlg::CreateSetupListMenu(QWidget* parent) {
    return m_setup->CreateMenu(parent);
}

void CTarnwickDlg::ShowSetupListMenu(const QPoint& globalPos) {
    m_setup->ShowMenu(globalPos);
}

bool CTarnwickDlg::IsMenuArmed() const {
    return m_setup->IsMenuArmed();
}

void CTarnwickDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CTarnwickDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event); // Escape rejects, which ends the program
}

void CTarnwickDlg::done(int result) {
    m_model.CloseServerSocket();
    QDialog::done(result);
}
