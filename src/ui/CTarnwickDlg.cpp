#include "CTarnwickDlg.h"

#include "core/BindingCheck.h"
#include "core/CBindingsImport.h"
#include "core/CDeviceTableCommands.h"
#include "core/CTableExport.h"
#include "core/DeviceReason.h"
#include "core/DisableBootp.h"
#include "core/ServerPortReason.h"
#include "ui/CAboutDlg.h"
#include "ui/CEipSetupDlg.h"
#include "ui/CFindDevicesDlg.h"
#include "ui/CHistoryFilterProxy.h"
#include "ui/CHistoryPictureProxy.h"
#include "ui/CIpSetDlg.h"
#include "ui/CModbusSetupDlg.h"
#include "ui/CNewIpSetDlg.h"
#include "ui/CQtFileChooser.h"
#include "ui/CResetDlg.h"
#include "ui/CSettingsDlg.h"
#include "ui/DialogParts.h"
#include "ui/Pictures.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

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
    m_btnSettings = button(QStringLiteral("Settings..."), "settings", requestBox);
    m_requestFilter = new QLineEdit(requestBox);
    m_requestFilter->setObjectName(QStringLiteral("requestFilter"));
    m_requestFilter->setPlaceholderText(QStringLiteral("Filter by MAC or IP"));
    m_requestFilter->setClearButtonEnabled(true);
    m_btnNewRequests = button(QString(), "newRequests", requestBox);
    m_btnNewRequests->setToolTip(QStringLiteral("Show the newest requests"));
    m_btnNewRequests->hide();
    m_requestList = listView("requestHistoryList", requestBox);
    m_requestList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_btnClearRequests = button(QStringLiteral("Clear History"), "clearRequestHistory", requestBox);
    m_btnStart = button(QStringLiteral("Start Bootp"), "startBootp", requestBox);
    m_btnStop = button(QStringLiteral("Stop Bootp"), "stopBootp", requestBox);

    auto* requestTop = new QHBoxLayout;
    requestTop->addWidget(m_requestFilter);
    requestTop->addWidget(m_btnNewRequests);
    requestTop->addStretch();
    requestTop->addWidget(m_btnDeviceOnly);
    requestTop->addWidget(m_btnSettings);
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
    m_btnFindDevices = button(QStringLiteral("Find Devices..."), "findDevices", setupBox);
    setupButtons->addWidget(m_btnFindDevices);
    auto* setupLayout = new QVBoxLayout(setupBox);
    setupLayout->addWidget(m_setupList);
    setupLayout->addLayout(setupButtons);

    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusHint = new QLabel(this);
    m_statusHint->setObjectName(QStringLiteral("statusHint"));
    m_statusHint->setTextFormat(Qt::PlainText);
    // The hint comes and goes; its line keeps its room so the window does not jump.
    m_statusHint->setMinimumHeight(m_statusHint->fontMetrics().height());

    // Undo sits at the end of the status line while a removal can be put back; Ctrl+Z does
    // the same from anywhere in the window.
    m_btnUndo = new QToolButton(this);
    m_btnUndo->setObjectName(QStringLiteral("undo"));
    m_btnUndo->setText(QStringLiteral("Undo"));
    m_btnUndo->setAutoRaise(true);
    m_btnUndo->setFocusPolicy(Qt::NoFocus);
    m_btnUndo->hide();
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_statusLine, 1);
    statusRow->addWidget(m_btnUndo);

    auto* top = new QVBoxLayout(this);
    top->addWidget(requestBox);
    top->addWidget(setupBox);
    top->addLayout(statusRow);
    top->addWidget(m_statusHint);

    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_btnStart, &QPushButton::clicked, this, &CTarnwickDlg::OnStartBootp);
    connect(m_btnStop, &QPushButton::clicked, this, &CTarnwickDlg::OnStopBootp);
    connect(m_btnClearRequests, &QPushButton::clicked, this, &CTarnwickDlg::OnClearRequestHistory);
    connect(m_btnClearSetup, &QPushButton::clicked, this, &CTarnwickDlg::OnClearSetupList);
    connect(m_btnAddNew, &QPushButton::clicked, this, &CTarnwickDlg::OnAddNewDevice);
    connect(m_btnReset, &QPushButton::clicked, this, &CTarnwickDlg::OnResetDevice);
    connect(m_btnAbout, &QToolButton::clicked, this, &CTarnwickDlg::OnAbout);
    connect(m_btnSettings, &QPushButton::clicked, this, &CTarnwickDlg::OnSettings);
    connect(m_btnImportSetup, &QPushButton::clicked, this, &CTarnwickDlg::OnImportSetupList);
    connect(m_btnExportSetup, &QPushButton::clicked, this, &CTarnwickDlg::OnExportSetupList);
    connect(m_btnExportRequests, &QPushButton::clicked, this,
            &CTarnwickDlg::OnExportRequestHistory);
    connect(m_btnFindDevices, &QPushButton::clicked, this, &CTarnwickDlg::OnFindDevices);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            &CTarnwickDlg::OnAbout);
    connect(m_btnUndo, &QToolButton::clicked, this, &CTarnwickDlg::OnUndo);
    connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this,
            &CTarnwickDlg::OnUndo);
    connect(&m_model.setupUndo(), &CSetupListUndo::changed, this,
            &CTarnwickDlg::ScheduleStatusUpdate);
    connect(m_btnDeviceOnly, &QCheckBox::toggled, &m_model, &CTarnwickModel::SetDeviceOnly);
    // A double-click acts on the row that was under the pointer when the button went down,
    // even if rows moved in between.
    connect(m_requestList, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const QModelIndex pressed = m_pressedRequest;
        m_pressedRequest = QPersistentModelIndex();
        OnRequestDblClk(pressed.isValid() ? pressed : index);
    });
    m_requestList->viewport()->installEventFilter(this);
    connect(m_requestFilter, &QLineEdit::textChanged, this, &CTarnwickDlg::SetRequestFilter);
    connect(m_btnNewRequests, &QPushButton::clicked, this, &CTarnwickDlg::OnShowNewestRequests);
    connect(m_setupList, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid())
            return;
        m_model.setupList().selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        OnDeviceInformation();
    });
    m_setupList->installEventFilter(this);
    connect(&m_model, &CTarnwickModel::runningChanged, this, &CTarnwickDlg::ScheduleStatusUpdate);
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
        m_requestFilter,
        m_btnNewRequests, // only while it shows
        m_btnSettings,
        m_btnFindDevices,
    });
    // The window opens with the focus on the first control of the chain.
    m_requestList->setFocus();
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
    m_bMenuArmed = false;
    m_model.SetRunning(false);
    UpdateServerButtons();
    UpdateStatusLine();

    return true;
}

void CTarnwickDlg::CreateColumns() {
    m_imageList = new CHistoryPictureProxy(this);
    m_imageList->setSourceModel(&m_model.requestHistory());
    m_historyFilter = new CHistoryFilterProxy(this);
    m_historyFilter->setSourceModel(m_imageList);
    m_requestList->setModel(m_historyFilter);
    setColumnWidths(m_requestList, CRequestHistoryModel::kColumnWidths,
                    CRequestHistoryModel::ColumnCount);
    // Every new request is scrolled into view. Placing a row costs time in proportion to the
    // rows above it, so the scroll is made once per turn of the event loop, before the list
    // is painted, rather than once per request of a burst.
    connect(
        m_historyFilter, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex&, int first, int last) { OnRequestRowsInserted(first, last); });
    // When the oldest rows go, the rows in view stay where they are.
    connect(m_historyFilter, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this] { m_topRequest = m_requestList->indexAt(QPoint(1, 1)); });
    // The view settles its rows after the removal; the top row is put back after that.
    connect(m_historyFilter, &QAbstractItemModel::rowsRemoved, this,
            &CTarnwickDlg::KeepTopRequestInView, Qt::QueuedConnection);
    connect(&m_model.requestHistory(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                m_nRequestsHeard += last - first + 1;
                ScheduleStatusUpdate();
            });
    CSetupListModel* setup = &m_model.setupList();
    connect(setup, &QAbstractItemModel::rowsInserted, this, &CTarnwickDlg::ScheduleStatusUpdate);
    connect(setup, &QAbstractItemModel::rowsRemoved, this, &CTarnwickDlg::ScheduleStatusUpdate);
    connect(setup, &QAbstractItemModel::modelReset, this, &CTarnwickDlg::ScheduleStatusUpdate);
    connect(&m_model.bindingWatch(), &CBindingWatch::statusChanged, this,
            &CTarnwickDlg::ScheduleStatusUpdate);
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

void CTarnwickDlg::OnRequestRowsInserted(int first, int last) {
    if (IsHistoryHeld())
        m_nNewRequests += last - first + 1;
    if (m_bScrollPending)
        return;
    m_bScrollPending = true;
    QMetaObject::invokeMethod(this, &CTarnwickDlg::ScrollToLastRequest, Qt::QueuedConnection);
}

// The history stands still while the operator points at it or has picked a row: rows that
// scroll away under the pointer get the wrong device bound.
bool CTarnwickDlg::IsHistoryHeld() const {
    return m_bPointerOverHistory || m_requestList->selectionModel()->hasSelection();
}

void CTarnwickDlg::ScrollToLastRequest() {
    m_bScrollPending = false;
    if (IsHistoryHeld()) {
        if (m_nNewRequests > 0) {
            m_btnNewRequests->setText(m_nNewRequests == 1
                                          ? QStringLiteral("1 new request")
                                          : QStringLiteral("%1 new requests").arg(m_nNewRequests));
            m_btnNewRequests->show();
        }
        return;
    }
    m_nNewRequests = 0;
    m_btnNewRequests->hide();
    const int rows = m_historyFilter->rowCount();
    if (rows == 0)
        return;
    // The view lays new rows out lazily; the scroll range must include them first.
    m_requestList->doItemsLayout();
    m_requestList->scrollTo(m_historyFilter->index(rows - 1, 0), QAbstractItemView::EnsureVisible);
}

void CTarnwickDlg::KeepTopRequestInView() {
    if (m_topRequest.isValid() && IsHistoryHeld()) {
        m_requestList->doItemsLayout();
        m_requestList->scrollTo(m_topRequest, QAbstractItemView::PositionAtTop);
    }
    m_topRequest = QPersistentModelIndex();
}

void CTarnwickDlg::OnShowNewestRequests() {
    m_requestList->selectionModel()->clear();
    m_nNewRequests = 0;
    ScrollToLastRequest();
}

void CTarnwickDlg::SetRequestFilter(const QString& text) {
    m_historyFilter->SetFilterText(text);
    if (!IsHistoryHeld())
        ScrollToLastRequest();
}

int CTarnwickDlg::HistoryRow(const QModelIndex& index) const {
    QModelIndex at = index;
    if (at.model() == m_historyFilter)
        at = m_historyFilter->mapToSource(at);
    if (at.model() == m_imageList)
        at = m_imageList->mapToSource(at);
    return at.isValid() && at.model() == &m_model.requestHistory() ? at.row() : -1;
}

void CTarnwickDlg::ScheduleStatusUpdate() {
    if (m_bStatusPending)
        return;
    m_bStatusPending = true;
    QMetaObject::invokeMethod(this, &CTarnwickDlg::UpdateStatusLine, Qt::QueuedConnection);
}

QString CTarnwickDlg::StatusText() const {
    const CHostAdapters& adapters = m_model.adapters();
    const int chosen = adapters.ChosenAdapterPosition();
    const QString interface = chosen >= 0 && chosen < adapters.AdapterNames().size()
                                  ? adapters.AdapterNames()[chosen]
                                  : QStringLiteral("none chosen yet");
    const int bindings = m_model.setupList().count();
    QString text =
        QStringLiteral("Server %1  |  Interface: %2  |  %3 binding%4  |  %5 request%6 heard")
            .arg(m_model.IsRunning() ? QStringLiteral("running") : QStringLiteral("stopped"),
                 interface)
            .arg(bindings)
            .arg(bindings == 1 ? QString() : QStringLiteral("s"))
            .arg(m_nRequestsHeard)
            .arg(m_nRequestsHeard == 1 ? QString() : QStringLiteral("s"));
    const CBindingWatch& watch = m_model.bindingWatch();
    if (const int bound = watch.BoundCount(); bound > 0)
        text += QStringLiteral("  |  %1 bound, %2 online").arg(bound).arg(watch.OnlineCount());
    if (!m_strStatusNote.isEmpty())
        text += QStringLiteral("  |  ") + m_strStatusNote;
    QStringList hints;
    // Said for as long as it lasts: the table on the disk is not the one on the screen.
    if (!m_strSaveProblem.isEmpty())
        hints << QStringLiteral("The device table is not saved: %1").arg(m_strSaveProblem);
    if (bindings > 0 && !m_model.IsRunning())
        hints << QStringLiteral("Bound devices are answered only while the server runs "
                                "(Start Bootp)");
    if (!hints.isEmpty())
        text += QLatin1Char('\n') + hints.join(QStringLiteral("  |  "));
    return text;
}

void CTarnwickDlg::ShowStatusNote(const QString& note) {
    m_strStatusNote = note;
    if (!m_statusNoteTimer) {
        m_statusNoteTimer = new QTimer(this);
        m_statusNoteTimer->setSingleShot(true);
        connect(m_statusNoteTimer, &QTimer::timeout, this, [this] {
            m_strStatusNote.clear();
            ScheduleStatusUpdate();
        });
    }
    m_statusNoteTimer->start(kStatusNoteMs);
    ScheduleStatusUpdate();
}

void CTarnwickDlg::UpdateStatusLine() {
    m_bStatusPending = false;
    const QStringList lines = StatusText().split(QLatin1Char('\n'));
    m_statusLine->setText(lines[0]);
    m_statusHint->setText(lines.size() > 1 ? lines[1] : QString());
    const CSetupListUndo& undo = m_model.setupUndo();
    m_btnUndo->setVisible(undo.CanUndo());
    m_btnUndo->setToolTip(QStringLiteral("Put back %1 (Ctrl+Z)").arg(undo.UndoText()));
}

void CTarnwickDlg::ShowDeviceProgress(const QString& text) {
    if (text.isEmpty()) {
        UpdateStatusLine();
    } else {
        m_statusLine->setText(text);
        m_statusHint->clear();
    }
    if (m_statusLine->isVisible())
        m_statusLine->repaint();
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
    NoteRemoval(m_model.setupUndo().Clear(QStringLiteral("Clear History")),
                QStringLiteral("Clear History"));
}

void CTarnwickDlg::NoteRemoval(int rows, const QString& what) {
    if (rows > 0)
        ShowStatusNote(QStringLiteral("%1 binding%2 removed by %3 (Ctrl+Z puts %4 back)")
                           .arg(rows)
                           .arg(rows == 1 ? QString() : QStringLiteral("s"), what,
                                rows == 1 ? QStringLiteral("it") : QStringLiteral("them")));
}

void CTarnwickDlg::OnUndo() {
    if (!m_model.setupUndo().CanUndo())
        return;
    ShowStatusNote(m_model.setupUndo().Undo().m_strText);
}

void CTarnwickDlg::SetTableSaveProblem(const QString& reason) {
    m_strSaveProblem = reason;
    ScheduleStatusUpdate();
}

void CTarnwickDlg::OnAddNewDevice() {
    AddNewDevice(QString(), QString());
}

void CTarnwickDlg::AddNewDevice(const QString& mac, const QString& ip) {
    CNewIpSetDlg dialog(m_model.adapters(), m_model.hostParams(), m_messages, this);
    dialog.Prefill(mac, ip);
    // A refusal or a doubt is settled while the window is still open, so nothing typed is
    // lost.
    dialog.m_confirm = [this, &dialog] {
        return ConfirmNewDevice(&dialog,
                                {dialog.m_mac, dialog.m_ip, dialog.m_mask, dialog.m_gateway});
    };
    const int result = dialog.exec();
    ScheduleStatusUpdate(); // the interface choice holds even after Cancel
    if (result != QDialog::Accepted)
        return;
    const SetupEntry entry{dialog.m_mac, dialog.m_ip, dialog.m_mask, dialog.m_gateway};
    // The table cannot have changed since the window checked it, but the command checks
    // again, and says so if it refuses.
    switch (CDeviceTableCommands(m_model).AddNewDevice(entry)) {
    case CDeviceTableCommands::AddOutcome::IpTaken:
        m_messages.Warning(this, messages::kCaption, messages::kIpExists);
        break;
    case CDeviceTableCommands::AddOutcome::MacTaken:
        m_messages.Warning(this, messages::kCaption, messages::kMacExists);
        break;
    case CDeviceTableCommands::AddOutcome::TableFull:
        m_messages.Warning(this, messages::kCaption,
                           messages::kTableFull.arg(CSetupListModel::kMaxRows));
        break;
    case CDeviceTableCommands::AddOutcome::Added:
    case CDeviceTableCommands::AddOutcome::Ignored:
        break;
    }
}

namespace {
// The line that names who holds an address: "10.90.0.20 is bound to 02-54-57-00-00-07".
QString holderLine(const CSetupListModel& list, int row, const QString& what, int otherColumn) {
    return QStringLiteral("\r\n%1 is bound to %2").arg(what, list.text(row, otherColumn));
}
} // namespace

bool CTarnwickDlg::ConfirmNewDevice(QWidget* dialog, const SetupEntry& entry) {
    const CSetupListModel& list = m_model.setupList();
    CDeviceTableCommands commands(m_model);
    const QString mac = entry.m_mac.toText();
    const QString ip = entry.m_ip.toText();
    const auto verdict = commands.CheckAdd(entry);
    using Check = CDeviceTableCommands::AddCheck;
    switch (verdict.m_check) {
    case Check::IpTaken:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kIpExists +
                               holderLine(list, verdict.m_nIpRow, ip, CSetupListModel::ColMac));
        return false;
    case Check::MacTaken:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kMacExists +
                               holderLine(list, verdict.m_nMacRow, mac, CSetupListModel::ColIp));
        return false;
    case Check::HeldApart:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kIpExists +
                               holderLine(list, verdict.m_nIpRow, ip, CSetupListModel::ColMac) +
                               holderLine(list, verdict.m_nMacRow, mac, CSetupListModel::ColIp));
        return false;
    case Check::AlreadyBound:
        m_messages.Warning(dialog, messages::kCaption,
                           QStringLiteral("%1 is already bound to %2.").arg(mac, ip));
        return false;
    case Check::TableFull:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kTableFull.arg(CSetupListModel::kMaxRows));
        return false;
    case Check::Free:
        break;
    }
    return ConfirmNetwork(dialog, ip, entry.m_mask.toText(), entry.m_gateway.toText());
}

bool CTarnwickDlg::ConfirmAssignment(QWidget* dialog, const MacAddress& mac, Ipv4Address ip,
                                     bool& rebind) {
    rebind = false;
    const CSetupListModel& list = m_model.setupList();
    const auto verdict = CDeviceTableCommands(m_model).CheckAssign(mac, ip);
    using Outcome = CDeviceTableCommands::AssignOutcome;
    switch (verdict.m_outcome) {
    case Outcome::IpTaken:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kIpExists + holderLine(list, verdict.m_nIpRow, ip.toText(),
                                                            CSetupListModel::ColMac));
        return false;
    case Outcome::Resent: // the binding as it stands, sent again
        return true;
    case Outcome::TableFull:
        m_messages.Warning(dialog, messages::kCaption,
                           messages::kTableFull.arg(CSetupListModel::kMaxRows));
        return false;
    case Outcome::MacBoundElsewhere:
        // One device, one binding: the operator moves it or leaves it.
        if (!m_messages.Question(dialog, messages::kCaption,
                                 QStringLiteral("%1 is bound to %2. Bind it to %3 instead?")
                                     .arg(mac.toText(), verdict.m_boundIp.toText(), ip.toText())))
            return false;
        rebind = true;
        break;
    case Outcome::Added:
        break;
    }
    const HostNetworkParams& host = m_model.hostParams();
    return ConfirmNetwork(dialog, ip.toText(), host.m_strHostMask, host.m_strHostGateway);
}

bool CTarnwickDlg::ConfirmNetwork(QWidget* dialog, const QString& ip, const QString& mask,
                                  const QString& gateway) {
    const HostNetworkParams& host = m_model.hostParams();
    const bindingcheck::HostInterface chosen{m_model.adapters().ChosenInterfaceName(),
                                             host.m_strHostIp, host.m_strHostMask};
    const QStringList warnings = bindingcheck::Warnings(ip, mask, gateway, chosen);
    return warnings.isEmpty() || m_messages.Question(dialog, messages::kCaption,
                                                     bindingcheck::SendAnywayQuestion(warnings));
}

void CTarnwickDlg::OnRequestDblClk(const QModelIndex& index) {
    // A double-click below the last row has no request behind it and is ignored.
    const CRequestHistoryModel& history = m_model.requestHistory();
    const int row = HistoryRow(index);
    if (history.count() == 0 || row < 0 || row >= history.count())
        return;
    const CRequestHistoryModel::Row request = history.row(row);
    // The window opens with the interface the request came in on.
    const int arrival = m_model.adapters().PositionOfInterfaceIndex(request.m_nInterfaceIndex);
    CIpSetDlg dialog(m_model.adapters(), m_model.hostParams(), m_model.setupList(), m_messages,
                     request.m_mac, this, arrival);
    bool rebind = false;
    dialog.m_confirm = [this, &dialog, &rebind] {
        return ConfirmAssignment(&dialog, dialog.m_mac, dialog.m_ip, rebind);
    };
    const int result = dialog.exec();
    ScheduleStatusUpdate();
    if (result != QDialog::Accepted)
        return;
    CDeviceTableCommands commands(m_model);
    const auto verdict =
        commands.AssignFromRequest(request.m_mac, dialog.m_ip, request.m_nTransactionId);
    if (verdict.m_outcome == CDeviceTableCommands::AssignOutcome::IpTaken) {
        m_messages.Warning(this, messages::kCaption, messages::kIpExists);
        return;
    }
    if (verdict.m_outcome != CDeviceTableCommands::AssignOutcome::MacBoundElsewhere || !rebind)
        return;
    const auto rebound = commands.RebindFromRequest(verdict.m_nMacRow, request.m_mac, dialog.m_ip,
                                                    request.m_nTransactionId);
    if (rebound == CDeviceTableCommands::RebindOutcome::IpTaken)
        m_messages.Warning(this, messages::kCaption, messages::kIpExists);
}

void CTarnwickDlg::OnResetDevice() {
    const CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    CResetDlg dialog(row >= 0 ? std::optional(list.row(row).m_mac) : std::nullopt, m_messages,
                     this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    NoteRemoval(CDeviceTableCommands(m_model).ResetDevice(dialog.m_mac),
                CDeviceTableCommands::kResetWhat);
}

void CTarnwickDlg::OnResetSelected() {
    if (CDeviceTableCommands(m_model).ResetSelected())
        NoteRemoval(1, CDeviceTableCommands::kResetWhat);
}

void CTarnwickDlg::SetDevicePorts(const DevicePorts& ports) {
    m_devicePorts = ports;
    m_probe = std::make_unique<CDeviceProbe>(ports, m_deviceSettings);
}

void CTarnwickDlg::UseDeviceSettings(const DeviceSettingsFile& file,
                                     std::optional<int> deviceTimeoutMs) {
    m_settingsFile = file;
    m_deviceTimeoutMs = deviceTimeoutMs;
    ApplyDeviceSettings(file.Load());
}

void CTarnwickDlg::ApplyDeviceSettings(const DeviceSettings& saved) {
    m_savedSettings = saved;
    m_deviceSettings = saved;
    if (m_deviceTimeoutMs)
        m_deviceSettings.SetDeviceWaits(*m_deviceTimeoutMs);
    m_probe = std::make_unique<CDeviceProbe>(m_devicePorts, m_deviceSettings);
    m_model.SetReplyOptions(m_deviceSettings.ToReplyOptions());
}

void CTarnwickDlg::OnSettings() {
    const QString note =
        m_deviceTimeoutMs ? QStringLiteral("For this run, --device-timeout %1 sets every wait for "
                                           "devices to %1 ms.")
                                .arg(*m_deviceTimeoutMs)
                          : QString();
    CSettingsDlg dialog(m_savedSettings, note, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ApplyDeviceSettings(dialog.Values());
    if (m_settingsFile && !m_settingsFile->Save(m_savedSettings))
        m_messages.Warning(this, messages::kCaption, messages::kCannotSaveSettings);
}

void CTarnwickDlg::OnDeviceInformation() {
    const CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    if (row < 0) {
        OpenDeviceWindow(QString(), std::nullopt);
        return;
    }
    const SetupEntry& binding = list.row(row);
    OpenDeviceWindow(binding.m_ip.toText(), binding);
}

void CTarnwickDlg::ShowDeviceInformation(const QString& ip) {
    OpenDeviceWindow(ip, std::nullopt);
}

void CTarnwickDlg::SetDiscoveryOptions(const CDeviceDiscovery::Options& options) {
    m_discoveryOptions = options;
}

void CTarnwickDlg::OnFindDevices() {
    CFindDevicesDlg::Actions actions;
    actions.deviceInformation = [this](const QString& ip) { ShowDeviceInformation(ip); };
    actions.addToTable = [this](const QString& mac, const QString& ip) { AddNewDevice(mac, ip); };
    CFindDevicesDlg dialog(std::move(actions), m_discoveryOptions,
                           m_deviceSettings.m_nDiscoveryListenMs, this);
    // The search starts once the window is open; its answers come in on this event loop, as
    // the server's requests do.
    QTimer::singleShot(0, &dialog, &CFindDevicesDlg::OnSearch);
    dialog.exec();
}

void CTarnwickDlg::OnDeviceInformationForAddress() {
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("deviceAddressInput"));
    ask.setWindowTitle(QStringLiteral("Device Information"));
    ask.setLabelText(QStringLiteral("IP address of the device:"));
    ask.setInputMode(QInputDialog::TextInput);
    if (ask.exec() != QDialog::Accepted)
        return;
    const QString text = ask.textValue().trimmed();
    const auto ip = Ipv4Address::Parse(text);
    if (!ip) {
        m_messages.Warning(this, messages::kCaption,
                           QStringLiteral("%1 is not an IPv4 address.").arg(text));
        return;
    }
    ShowDeviceInformation(ip->toText());
}

void CTarnwickDlg::OnDisableBootp() {
    const CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    if (row < 0)
        return;
    // A copy: the question and the device's answers wait in event loops of their own.
    const SetupEntry binding = list.row(row);
    const QString ip = binding.m_ip.toText();
    const QString mac = binding.m_mac.toText();
    if (!m_messages.Question(this, messages::kCaption,
                             QStringLiteral("Disable BOOTP in the device at %1?\nIt keeps this "
                                            "address and stops asking for one.\nThe device: "
                                            "MAC %2 at %1.")
                                 .arg(ip, mac)))
        return;
    disablebootp::Outcome outcome;
    {
        devicewindow::BusyCursor busy;
        ShowDeviceProgress(QStringLiteral("Writing to %1").arg(ip));
        outcome = disablebootp::Run(*m_probe, m_devicePorts, m_deviceSettings, binding.m_ip,
                                    Ipv4Address::FromLenientText(m_model.hostParams().m_strHostIp),
                                    binding.m_mac, m_model.bindingWatch().neighbourTable());
    }
    ShowDeviceProgress(QString());
    if (outcome.done)
        ShowStatusNote(QStringLiteral("BOOTP disabled in %1").arg(ip));
    else
        m_messages.Warning(
            this, messages::kCaption,
            devicereason::WithReason(QStringLiteral("Cannot disable BOOTP in %1.").arg(ip),
                                     outcome.reason));
}

void CTarnwickDlg::OpenDeviceWindow(const QString& ip, const std::optional<SetupEntry>& binding) {
    // The device windows show the binding's texts.
    const QString mac = binding ? binding->m_mac.toText() : QString();
    const QString mask = binding ? binding->m_mask.toText() : QString();
    const QString gateway = binding ? binding->m_gateway.toText() : QString();
    const QString& hostIp = m_model.hostParams().m_strHostIp;
    const auto progress = [this](const QString& text) { ShowDeviceProgress(text); };
    // An address typed in is read as a dotted address; anything else reaches no device.
    CDeviceProbe::Result probed = CDeviceProbe::Result::NotAnAddress();
    if (const auto address = Ipv4Address::Parse(ip)) {
        devicewindow::BusyCursor busy;
        progress(QStringLiteral("Connecting to %1").arg(ip));
        probed = m_probe->ProbeDevice(*address, Ipv4Address::FromLenientText(hostIp));
    }
    // The window's first read goes on in the status line; whatever ends it puts the line back.
    const auto putBack = qScopeGuard([&progress] { progress(QString()); });
    switch (probed.kind) {
    case CDeviceProbe::Kind::EtherNetIp: {
        CEipSetupDlg window(m_messages, m_devicePorts.m_nEip, this);
        window.SetDeviceSettings(m_deviceSettings);
        window.ShowProgressIn(progress);
        window.m_strIp = ip;
        window.m_strHostIp = hostIp;
        window.m_strMask = mask;
        window.m_strGateway = gateway;
        window.m_strMac = mac;
        window.Run();
        if (window.RebootSent())
            ShowStatusNote(QStringLiteral("Reboot sent to %1").arg(window.m_strIp));
        break;
    }
    case CDeviceProbe::Kind::ModbusTcp: {
        CModbusSetupDlg window(m_messages, m_devicePorts.m_nModbus, this);
        window.SetDeviceSettings(m_deviceSettings);
        window.ShowProgressIn(progress);
        window.m_strMac = mac;
        window.m_strIp = ip;
        window.m_strMask = mask;
        window.m_strGateway = gateway;
        window.Run();
        if (window.RebootSent())
            ShowStatusNote(QStringLiteral("Reboot sent to %1").arg(window.m_strIp));
        break;
    }
    case CDeviceProbe::Kind::Unreachable:
        progress(QString());
        m_messages.Warning(this, messages::kCaption,
                           devicereason::WithReason(messages::kCannotConnect, probed.Reason(ip)));
        break;
    }
}

void CTarnwickDlg::OnDeleteDevice() {
    const int row = m_model.setupList().FirstSelectedSetupRow();
    if (row < 0)
        return;
    NoteRemoval(m_model.setupUndo().Remove({row}, kDeleteWhat), kDeleteWhat);
}

void CTarnwickDlg::OnDeleteSelectedRows() {
    CSetupListModel& list = m_model.setupList();
    std::vector<int> rows;
    for (const QModelIndex& index : list.selectionModel()->selectedRows())
        rows.push_back(index.row());
    NoteRemoval(m_model.setupUndo().Remove(rows, kDeleteWhat), kDeleteWhat);
}

void CTarnwickDlg::OnCopyMac() {
    const CSetupListModel& list = m_model.setupList();
    if (const int row = list.FirstSelectedSetupRow(); row >= 0)
        QGuiApplication::clipboard()->setText(list.text(row, CSetupListModel::ColMac));
}

void CTarnwickDlg::OnCopyIp() {
    const CSetupListModel& list = m_model.setupList();
    if (const int row = list.FirstSelectedSetupRow(); row >= 0)
        QGuiApplication::clipboard()->setText(list.text(row, CSetupListModel::ColIp));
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
    menu->addSeparator();
    menu->addAction(QStringLiteral("Copy MAC"), this, &CTarnwickDlg::OnCopyMac)
        ->setEnabled(haveRow);
    menu->addAction(QStringLiteral("Copy IP"), this, &CTarnwickDlg::OnCopyIp)->setEnabled(haveRow);
    // Added since: a device by its address alone, and the last step of commissioning for a
    // device seen at its address.
    menu->addSeparator();
    menu->addAction(QStringLiteral("Device Information for address..."), this,
                    &CTarnwickDlg::OnDeviceInformationForAddress);
    const int row = haveRow ? list.FirstSelectedSetupRow() : -1;
    const bool online =
        row >= 0 && m_model.bindingWatch().IsOnline(list.row(row).m_ip, list.row(row).m_mac);
    menu->addAction(QStringLiteral("Disable BOOTP"), this, &CTarnwickDlg::OnDisableBootp)
        ->setEnabled(online);
    menu->addAction(QStringLiteral("Find Devices..."), this, &CTarnwickDlg::OnFindDevices);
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

void CTarnwickDlg::OpenSetupListMenuFromKeyboard() {
    // The menu opens under the selected row, or at the top of the list without one.
    const CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    QPoint at(0, 0);
    if (row >= 0) {
        m_setupList->scrollTo(list.index(row, 0));
        at = m_setupList->visualRect(list.index(row, CSetupListModel::ColMac)).bottomLeft();
    }
    m_bMenuArmed = true;
    ShowSetupListMenu(m_setupList->viewport()->mapToGlobal(at));
}

bool CTarnwickDlg::OnSetupListKey(QKeyEvent* key) {
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
    case Qt::Key_Delete:
        OnDeleteSelectedRows();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_model.setupList().FirstSelectedSetupRow() >= 0)
            OnDeviceInformation();
        return true;
    case Qt::Key_Menu:
        OpenSetupListMenuFromKeyboard();
        return true;
    case Qt::Key_F10:
        if (!shift)
            return false;
        OpenSetupListMenuFromKeyboard();
        return true;
    default:
        return false;
    }
}

bool CTarnwickDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_setupList->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        m_bMenuArmed = true;
    if (watched == m_setupList && event->type() == QEvent::KeyPress &&
        OnSetupListKey(static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == m_requestList->viewport()) {
        switch (event->type()) {
        case QEvent::Enter:
            m_bPointerOverHistory = true;
            break;
        case QEvent::Leave:
            m_bPointerOverHistory = false;
            if (m_nNewRequests > 0 && !IsHistoryHeld())
                ScrollToLastRequest();
            break;
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                const QModelIndex at = m_requestList->indexAt(mouse->position().toPoint());
                m_pressedRequest = at.isValid() ? QPersistentModelIndex(m_imageList->mapToSource(
                                                      m_historyFilter->mapToSource(at)))
                                                : QPersistentModelIndex();
            }
            break;
        }
        default:
            break;
        }
    }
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
    // A large file takes a moment; the server goes on answering meanwhile.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    CBindingsImport import(m_model.setupList());
    // A FIFO would hold the window until someone writes to it.
    import.SetRegularFilesOnly(true);
    const CBindingsImport::Outcome outcome = import.ImportFile(path);
    QGuiApplication::restoreOverrideCursor();
    // The refused lines go into a scrolling area: the first ones the import keeps, then how
    // many more there were.
    const bool trouble = !outcome.m_bRead || outcome.RefusedCount() > 0;
    m_messages.Report(this, messages::kCaption, outcome.SummaryText(QFileInfo(path).fileName(), 0),
                      outcome.RefusalLines().join(QStringLiteral("\r\n")), trouble);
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
