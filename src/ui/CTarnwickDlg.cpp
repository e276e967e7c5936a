#include "CTarnwickDlg.h"

#include "core/CBindingsImport.h"
#include "core/CDeviceTableCommands.h"
#include "core/CTableExport.h"
#include "ui/CAboutDlg.h"
#include "ui/CEipSetupDlg.h"
#include "ui/CHistoryPictureProxy.h"
#include "ui/CIpSetDlg.h"
#include "ui/CModbusSetupDlg.h"
#include "ui/CNewIpSetDlg.h"
#include "ui/CQtFileChooser.h"
#include "ui/CResetDlg.h"
#include "ui/DialogParts.h"
#include "ui/Pictures.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false); // Enter does nothing in this window, not even on a button
    return b;
}

QTableView* listView(const char* name, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setObjectName(QLatin1String(name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // Fixed row heights keep scrolling and appending cheap at 65,536 rows.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setIconSize(QSize(16, 16));
    // Tab leaves the list for the next control instead of walking its cells.
    view->setTabKeyNavigation(false);
    return view;
}

// The columns have their usual pixel widths, widened where this font needs more room for a
// header text. Returns the sum of the widths.
int setColumnWidths(QTableView* view, const int* widths, int count) {
    int sum = 0;
    for (int c = 0; c < count; ++c) {
        const int width = std::max(widths[c], view->horizontalHeader()->sectionSizeHint(c));
        view->setColumnWidth(c, width);
        sum += width;
    }
    return sum;
}

} // namespace

CTarnwickDlg::CTarnwickDlg(CTarnwickModel& model, CMessageSink& messages, UdpEndpoints endpoints,
                           QWidget* parent)
    : QDialog(parent), m_model(model), m_messages(messages), m_endpoints(std::move(endpoints)),
      m_probe(std::make_unique<CDeviceProbe>(m_devicePorts)) {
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
    auto* requestBox = new QGroupBox(QStringLiteral("Request History"), this);
    m_btnDeviceOnly = new QCheckBox(QStringLiteral("Show Orvantic device only"), requestBox);
    m_btnDeviceOnly->setObjectName(QStringLiteral("deviceOnly"));
    m_btnAbout = new QToolButton(requestBox);
    m_btnAbout->setObjectName(QStringLiteral("about"));
    m_btnAbout->setText(QStringLiteral("?"));
    m_btnAbout->setToolTip(QStringLiteral("About Tarnwick... (F1)"));
    m_btnAbout->setAccessibleName(QStringLiteral("About Tarnwick..."));
    m_requestList = listView("requestHistoryList", requestBox);
    m_requestList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_btnClearRequests = button(QStringLiteral("Clear History"), "clearRequestHistory", requestBox);
    m_btnStart = button(QStringLiteral("Start Bootp"), "startBootp", requestBox);
    m_btnStop = button(QStringLiteral("Stop Bootp"), "stopBootp", requestBox);

    auto* requestTop = new QHBoxLayout;
    requestTop->addStretch();
    requestTop->addWidget(m_btnDeviceOnly);
    requestTop->addWidget(m_btnAbout);
    auto* requestButtons = new QHBoxLayout;
    requestButtons->addWidget(m_btnClearRequests);
    requestButtons->addWidget(m_btnStart);
    requestButtons->addWidget(m_btnStop);
    m_btnExportRequests = button(QStringLiteral("Export..."), "exportRequestHistory", requestBox);
    requestButtons->addWidget(m_btnExportRequests);
    auto* requestLayout = new QVBoxLayout(requestBox);
    requestLayout->addLayout(requestTop);
    requestLayout->addWidget(m_requestList);
    requestLayout->addLayout(requestButtons);

    auto* setupBox = new QGroupBox(QStringLiteral("Setup History"), this);
    m_setupList = listView("setupList", setupBox);
    m_setupList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_btnClearSetup = button(QStringLiteral("Clear History"), "clearSetupList", setupBox);
    m_btnAddNew = button(QStringLiteral("Add New Device"), "addNewDevice", setupBox);
    m_btnReset =
        button(QStringLiteral("Reset with Network Default"), "resetWithNetworkDefault", setupBox);
    auto* setupButtons = new QHBoxLayout;
    setupButtons->addWidget(m_btnClearSetup);
    setupButtons->addWidget(m_btnAddNew);
    setupButtons->addWidget(m_btnReset);
    m_btnImportSetup = button(QStringLiteral("Import..."), "importSetupList", setupBox);
    m_btnExportSetup = button(QStringLiteral("Export..."), "exportSetupList", setupBox);
    setupButtons->addWidget(m_btnImportSetup);
    setupButtons->addWidget(m_btnExportSetup);
    auto* setupLayout = new QVBoxLayout(setupBox);
    setupLayout->addWidget(m_setupList);
    setupLayout->addLayout(setupButtons);

    auto* top = new QVBoxLayout(this);
    top->addWidget(requestBox);
    top->addWidget(setupBox);

    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_btnStart, &QPushButton::clicked, this, &CTarnwickDlg::OnStartBootp);
    connect(m_btnStop, &QPushButton::clicked, this, &CTarnwickDlg::OnStopBootp);
    connect(m_btnClearRequests, &QPushButton::clicked, this, &CTarnwickDlg::OnClearRequestHistory);
    connect(m_btnClearSetup, &QPushButton::clicked, this, &CTarnwickDlg::OnClearSetupList);
    connect(m_btnAddNew, &QPushButton::clicked, this, &CTarnwickDlg::OnAddNewDevice);
    connect(m_btnReset, &QPushButton::clicked, this, &CTarnwickDlg::OnResetDevice);
    connect(m_btnAbout, &QToolButton::clicked, this, &CTarnwickDlg::OnAbout);
    connect(m_btnImportSetup, &QPushButton::clicked, this, &CTarnwickDlg::OnImportSetupList);
    connect(m_btnExportSetup, &QPushButton::clicked, this, &CTarnwickDlg::OnExportSetupList);
    connect(m_btnExportRequests, &QPushButton::clicked, this,
            &CTarnwickDlg::OnExportRequestHistory);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            &CTarnwickDlg::OnAbout);
    connect(m_btnDeviceOnly, &QCheckBox::toggled, &m_model, &CTarnwickModel::SetDeviceOnly);
    connect(m_requestList, &QTableView::doubleClicked, this, &CTarnwickDlg::OnRequestDblClk);
    m_setupList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_setupList, &QTableView::customContextMenuRequested, this, [this](const QPoint& pos) {
        ShowSetupListMenu(m_setupList->viewport()->mapToGlobal(pos));
    });
    // Only a right-button press on the list's rows arms its menu; the header is a widget of
    // its own and never reaches this filter.
    m_setupList->viewport()->installEventFilter(this);
    SetTabOrder();
}

void CTarnwickDlg::SetTabOrder() {
    dialogparts::chainTabOrder({
        m_requestList,
        m_setupList,
        m_btnClearRequests,
        m_btnClearSetup,
        m_btnReset,
        m_btnAddNew,
        m_btnStart,
        m_btnStop,
        m_btnDeviceOnly,
        // Added since, in the order they were made.
        m_btnAbout,
        m_btnExportRequests,
        m_btnImportSetup,
        m_btnExportSetup,
    });
}

bool CTarnwickDlg::OnInitDialog(QString* socketError) {
    m_model.ListAdapterNames();
    CreateColumns();

    QString reason;
    if (!m_model.OpenServerSocket(m_endpoints, &reason)) {
        if (socketError)
            *socketError = reason;
        m_messages.Warning(nullptr, messages::kCaption, messages::kSocketFailure);
        return false;
    }
    m_bMenuArmed = false;
    m_model.SetRunning(false);
    UpdateServerButtons();

    return true;
}

void CTarnwickDlg::CreateColumns() {
    m_imageList = new CHistoryPictureProxy(this);
    m_imageList->setSourceModel(&m_model.requestHistory());
    m_requestList->setModel(m_imageList);
    setColumnWidths(m_requestList, CRequestHistoryModel::kColumnWidths,
                    CRequestHistoryModel::ColumnCount);
    // Every new request is scrolled into view. Placing a row costs time in proportion to the
    // rows above it, so the scroll is made once per turn of the event loop, before the list
    // is painted, rather than once per request of a burst.
    connect(m_imageList, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_bScrollPending)
            return;
        m_bScrollPending = true;
        QMetaObject::invokeMethod(this, &CTarnwickDlg::ScrollToLastRequest, Qt::QueuedConnection);
    });
    m_setupList->setModel(&m_model.setupList());
    m_setupList->setSelectionModel(m_model.setupList().selectionModel());
    const int columns =
        setColumnWidths(m_setupList, CSetupListModel::kColumnWidths, CSetupListModel::ColumnCount);

    // Both lists are as wide as the setup list's columns and show eight rows; the window
    // keeps the size its layout gives it, so it follows the font.
    const int frame = 2 * m_setupList->frameWidth();
    const int rowHeight = m_setupList->verticalHeader()->defaultSectionSize();
    const QSize listSize(columns + frame + m_setupList->verticalScrollBar()->sizeHint().width(),
                         m_setupList->horizontalHeader()->sizeHint().height() + rowHeight * 8 +
                             frame);
    for (QTableView* view : {m_requestList, m_setupList})
        view->setFixedSize(listSize);
}

void CTarnwickDlg::ScrollToLastRequest() {
    m_bScrollPending = false;
    const int rows = m_imageList->rowCount();
    if (rows == 0)
        return;
    // The view lays new rows out lazily; the scroll range must include them first.
    m_requestList->doItemsLayout();
    m_requestList->scrollTo(m_imageList->index(rows - 1, 0), QAbstractItemView::EnsureVisible);
}

void CTarnwickDlg::UpdateServerButtons() {
    m_btnStart->setEnabled(!m_model.IsRunning());
    m_btnStop->setEnabled(m_model.IsRunning());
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

void CTarnwickDlg::OnClearSetupList() {
    m_model.setupList().ClearSetupRows();
}

void CTarnwickDlg::OnAddNewDevice() {
    CNewIpSetDlg dialog(m_model.adapters(), m_model.hostParams(), m_messages, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const SetupEntry entry{dialog.m_strMac, dialog.m_strIp, dialog.m_strMask, dialog.m_strGateway};
    switch (CDeviceTableCommands(m_model).AddNewDevice(entry)) {
    case CDeviceTableCommands::AddOutcome::IpTaken:
        m_messages.Warning(this, messages::kCaption, messages::kIpExists);
        break;
    case CDeviceTableCommands::AddOutcome::MacTaken:
        m_messages.Warning(this, messages::kCaption, messages::kMacExists);
        break;
    case CDeviceTableCommands::AddOutcome::Added:
    case CDeviceTableCommands::AddOutcome::Ignored:
        break;
    }
}

void CTarnwickDlg::OnRequestDblClk(const QModelIndex& index) {
    // A double-click below the last row has no request behind it and is ignored.
    const CRequestHistoryModel& history = m_model.requestHistory();
    if (history.count() == 0 || !index.isValid() || index.row() >= history.count())
        return;
    const CRequestHistoryModel::Row request = history.row(index.row());
    CIpSetDlg dialog(m_model.adapters(), m_model.hostParams(), m_model.setupList(), m_messages,
                     request.m_strMac, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const auto outcome = CDeviceTableCommands(m_model).AssignFromRequest(
        request.m_strMac, dialog.m_strIp, request.m_strTransactionId);
    if (outcome == CDeviceTableCommands::AssignOutcome::IpTaken)
        m_messages.Warning(this, messages::kCaption, messages::kIpExists);
}

void CTarnwickDlg::OnResetDevice() {
    const CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    CResetDlg dialog(row >= 0 ? list.text(row, CSetupListModel::ColMac) : QString(), m_messages,
                     this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    CDeviceTableCommands(m_model).ResetDevice(dialog.m_strMacHex);
}

void CTarnwickDlg::OnResetSelected() {
    CDeviceTableCommands(m_model).ResetSelected();
}

void CTarnwickDlg::SetDevicePorts(const DevicePorts& ports) {
    m_devicePorts = ports;
    m_probe = std::make_unique<CDeviceProbe>(ports);
}

void CTarnwickDlg::OnDeviceInformation() {
    const CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    CSetupListModel::Row device;
    if (row >= 0)
        device = list.row(row);
    const QString& hostIp = m_model.hostParams().m_strHostIp;
    switch (m_probe->Probe(device[CSetupListModel::ColIp], hostIp)) {
    case CDeviceProbe::Kind::EtherNetIp: {
        CEipSetupDlg window(m_messages, m_devicePorts.m_nEip, this);
        window.m_strIp = device[CSetupListModel::ColIp];
        window.m_strHostIp = hostIp;
        window.m_strMask = device[CSetupListModel::ColMask];
        window.m_strGateway = device[CSetupListModel::ColGateway];
        window.m_strMac = device[CSetupListModel::ColMac];
        window.Run();
        break;
    }
    case CDeviceProbe::Kind::ModbusTcp: {
        CModbusSetupDlg window(m_messages, m_devicePorts.m_nModbus, this);
        window.m_strMac = device[CSetupListModel::ColMac];
        window.m_strIp = device[CSetupListModel::ColIp];
        window.m_strMask = device[CSetupListModel::ColMask];
        window.m_strGateway = device[CSetupListModel::ColGateway];
        window.Run();
        break;
    }
    case CDeviceProbe::Kind::Unreachable:
        m_messages.Warning(this, messages::kCaption, messages::kCannotConnect);
        break;
    }
}

void CTarnwickDlg::OnDeleteDevice() {
    CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    if (row < 0)
        return;
    list.RemoveSetupRow(row);
    list.RenumberSetupRows();
}

void CTarnwickDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

QMenu* CTarnwickDlg::CreateSetupListMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Setup List Menu"), parent);
    menu->setObjectName(QStringLiteral("setupListMenu"));
    const CSetupListModel& list = m_model.setupList();
    const bool haveRow = list.count() > 0 && list.FirstSelectedSetupRow() >= 0;
    menu->addAction(QStringLiteral("Add New Device"), this, &CTarnwickDlg::OnAddNewDevice);
    menu->addAction(QStringLiteral("Delete Device"), this, &CTarnwickDlg::OnDeleteDevice)
        ->setEnabled(haveRow);
    menu->addAction(QStringLiteral("Device Information"), this, &CTarnwickDlg::OnDeviceInformation)
        ->setEnabled(haveRow);
    menu->addAction(QStringLiteral("Reset with Network Default"), this,
                    &CTarnwickDlg::OnResetSelected)
        ->setEnabled(haveRow);
    return menu;
}

void CTarnwickDlg::ShowSetupListMenu(const QPoint& globalPos) {
    if (!m_bMenuArmed)
        return;
    QMenu* menu = CreateSetupListMenu(this);
    menu->exec(globalPos);
    delete menu;
    m_bMenuArmed = false;
}

bool CTarnwickDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_setupList->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        m_bMenuArmed = true;
    return QDialog::eventFilter(watched, event);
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

void CTarnwickDlg::SetFileChooser(CFileChooser* chooser) {
    m_pFileChooser = chooser;
}

CFileChooser& CTarnwickDlg::FileChooser() {
    if (!m_pFileChooser) {
        m_ownFileChooser = std::make_unique<CQtFileChooser>();
        m_pFileChooser = m_ownFileChooser.get();
    }
    return *m_pFileChooser;
}

// Import and export go through the core's operations; the window only asks for the file
// and shows what happened. An import sends nothing: bound devices are answered at their
// next request.
void CTarnwickDlg::OnImportSetupList() {
    const QString path = FileChooser().OpenFileName(this, QStringLiteral("Import Bindings"));
    if (path.isEmpty())
        return;
    const CBindingsImport::Outcome outcome = CBindingsImport(m_model.setupList()).ImportFile(path);
    m_messages.Warning(this, messages::kCaption, outcome.SummaryText(QFileInfo(path).fileName()));
}

void CTarnwickDlg::OnExportSetupList() {
    const QString path = FileChooser().SaveFileName(this, QStringLiteral("Export Bindings"));
    QString reason;
    if (!path.isEmpty() && !CTableExport::ExportSetupList(m_model.setupList(), path, &reason))
        m_messages.Warning(this, messages::kCaption,
                           QStringLiteral("The setup list was not exported to %1:\r\n%2")
                               .arg(QDir::toNativeSeparators(path), reason));
}

void CTarnwickDlg::OnExportRequestHistory() {
    const QString path = FileChooser().SaveFileName(this, QStringLiteral("Export Request History"));
    QString reason;
    if (!path.isEmpty() &&
        !CTableExport::ExportRequestHistory(m_model.requestHistory(), path, &reason))
        m_messages.Warning(this, messages::kCaption,
                           QStringLiteral("The request history was not exported to %1:\r\n%2")
                               .arg(QDir::toNativeSeparators(path), reason));
}
