#include "CTarnwickDlg.h"

#include "core/DeviceReason.h"
#include "core/ServerPortReason.h"
#include "ui/CAboutDlg.h"
#include "ui/CDeviceWindows.h"
#include "ui/CHelpDlg.h"
#include "ui/CKeptWindowState.h"
#include "ui/CMainActions.h"
#include "ui/CRequestHistoryView.h"
#include "ui/CServerInterfaceChooser.h"
#include "ui/CSetupListCommands.h"
#include "ui/CSetupListView.h"
#include "ui/CStatusLine.h"
#include "ui/CTableFiles.h"
#include "ui/DialogParts.h"
#include "ui/Pictures.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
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
    // A window the operator can make larger, or as large as the screen, to see more rows.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    BuildControls();
}

CTarnwickDlg::~CTarnwickDlg() {
    m_model.CloseServerSocket();
}

void CTarnwickDlg::BuildControls() {
    m_actions = new CMainActions(this);
    // F1, Ctrl+Z and Ctrl+Q work anywhere in the window.
    addActions({m_actions->m_help, m_actions->m_undo, m_actions->m_quit});
    m_history = new CRequestHistoryView(m_model, *m_actions, this);
    m_kept = std::make_unique<CKeptWindowState>(*this, m_model, *m_history->m_interface);
    m_setup = new CSetupListView(m_model, *m_actions, this);
    m_status = new CStatusLine(m_model, m_actions->m_undo, this);

    // The lists share the height beyond the window's first size (CreateColumns).
    auto* top = new QVBoxLayout(this);
    top->addWidget(m_history);
    top->addWidget(m_setup);
    top->addWidget(m_status);
    top->setMenuBar(m_actions->CreateMenuBar(this));

    m_setupCommands = std::make_unique<CSetupListCommands>(m_model, m_messages, *m_status, this);
    m_devices = std::make_unique<CDeviceWindows>(m_model, m_messages, *m_status, this);
    m_files = std::make_unique<CTableFiles>(m_model, m_messages, this, m_status);

    ConnectActions();
    connect(m_history->m_btnDeviceOnly, &QCheckBox::toggled, &m_model,
            &CTarnwickModel::SetDeviceOnly);
    connect(m_history, &CRequestHistoryView::requestChosen, this, &CTarnwickDlg::OnRequestDblClk);
    connect(m_setup, &CSetupListView::deleteRowsRequested, this,
            &CTarnwickDlg::OnDeleteSelectedRows);
    connect(m_setup, &CSetupListView::deviceInformationRequested, this,
            &CTarnwickDlg::OnDeviceInformation);
    connect(m_history->m_interface, &CServerInterfaceChooser::interfaceChosen, this, [this] {
        m_status->Update();
        m_kept->Save(true);
    });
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
    on(a.m_help, &CTarnwickDlg::OnHelp);
    // As the close box: whatever closing asks first, it asks here too.
    connect(a.m_quit, &QAction::triggered, this, &QWidget::close);
    on(a.m_undo, &CTarnwickDlg::OnUndo);
}

void CTarnwickDlg::SetTabOrder() {
    const CRequestHistoryView& h = *m_history;
    const CSetupListView& s = *m_setup;
    dialogparts::chainTabOrder({
        // The request history's row above its list, then the list and the row under it.
        h.m_filter,
        h.m_btnNewRequests, // only while it shows
        h.m_btnDeviceOnly,
        h.m_btnSettings,
        h.m_btnAbout,
        h.m_list,
        h.m_btnClear,
        h.m_btnStart,
        h.m_btnStop,
        h.m_btnExport,
        h.m_interface->m_box,
        // The device table and the row under it.
        s.m_list,
        s.m_btnClear,
        s.m_btnAddNew,
        s.m_btnReset,
        s.m_btnImport,
        s.m_btnExport,
        s.m_btnFindDevices,
    });
    // The window opens with the focus on the heard requests, where binding starts.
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
    m_bInitialised = true;
    m_kept->Restore();
    // For a technician who binds from a kept table: as if Start Bootp were pressed now.
    if (deviceSettings().m_nStartServingAtLaunch)
        OnStartBootp();
    m_status->Update();

    return true;
}

void CTarnwickDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_kept->Shown();
}

void CTarnwickDlg::CreateColumns() {
    m_history->ShowModel();
    m_history->m_interface->ShowAdapters();
    m_status->WatchModel();
    const int columns = m_setup->ShowModel();

    // The window opens with both lists as wide as the setup list's columns and eight rows
    // high, so it follows the font. Beyond that size the lists take the room; below it they
    // give some up, down to half as wide and three rows.
    QTableView* setupList = m_setup->m_list;
    const int frame = 2 * setupList->frameWidth();
    const int rowHeight = setupList->verticalHeader()->defaultSectionSize();
    const int headerHeight = setupList->horizontalHeader()->sizeHint().height();
    const QSize listSize(columns + frame + setupList->verticalScrollBar()->sizeHint().width(),
                         headerHeight + rowHeight * 8 + frame);
    const QSize smallest(listSize.width() / 2, headerHeight + rowHeight * 3 + frame);
    const QList<QTableView*> lists = {m_history->m_list, setupList};
    for (QTableView* view : lists)
        view->setFixedSize(listSize);
    adjustSize();
    const QSize opening = size();
    // Each box grows in proportion to its first height: about the same for both lists, and
    // neither moves when the window first shows.
    if (auto* column = qobject_cast<QBoxLayout*>(layout())) {
        column->setStretchFactor(m_history, m_history->sizeHint().height());
        column->setStretchFactor(m_setup, m_setup->sizeHint().height());
    }
    for (QTableView* view : lists) {
        view->setMinimumSize(smallest);
        view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // The window's own minimum follows the lists' now, not at the next layout pass: a kept
    // size smaller than the first one is put back before that.
    layout()->activate();
    resize(opening);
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
    m_kept->Use(file);
    if (m_bInitialised) {
        m_kept->Restore();
        m_status->Update();
    }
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

void CTarnwickDlg::OnHelp() {
    // One help window, brought back to the front when asked again.
    if (!m_help)
        m_help = new CHelpDlg(this);
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

bool CTarnwickDlg::event(QEvent* event) {
    // Back from a binding window (modal: its end unblocks this one), which may have chosen
    // another adapter.
    if ((event->type() == QEvent::WindowUnblocked || event->type() == QEvent::WindowActivate) &&
        m_bInitialised)
        m_history->m_interface->ShowChosen();
    return QDialog::event(event);
}

void CTarnwickDlg::keyPressEvent(QKeyEvent* event) {
    // Only a key the focused control left alone arrives here: a list that acts on Enter
    // keeps it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if (button && !qobject_cast<QCheckBox*>(button) && button->isEnabled())
            button->click();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        !MayEndByEscape()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event); // Escape rejects, which ends the program
}

bool CTarnwickDlg::MayEndByEscape() {
    // Escape is easily hit by mistake; the close box and Alt+F4 are not, and end at once.
    const int bound = m_model.setupList().count();
    if (bound == 0)
        return true;
    const QString devices = bound == 1 ? QStringLiteral("The bound device gets")
                                       : QStringLiteral("The %1 bound devices get").arg(bound);
    return m_messages.Question(
        this, messages::kCaption,
        QStringLiteral("End Tarnwick?\r\n%1 no more answers until Tarnwick runs again.")
            .arg(devices));
}

void CTarnwickDlg::done(int result) {
    if (m_bInitialised)
        m_kept->Save();
    m_model.CloseServerSocket();
    QDialog::done(result);
}
