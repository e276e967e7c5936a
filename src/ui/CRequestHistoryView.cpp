#include "CRequestHistoryView.h"

#include "core/CTarnwickModel.h"
#include "ui/ActionButton.h"
#include "ui/CHistoryFilterProxy.h"
#include "ui/CHistoryPictureProxy.h"
#include "ui/CMainActions.h"
#include "ui/CServerInterfaceChooser.h"
#include "ui/ListViews.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

CRequestHistoryView::CRequestHistoryView(CTarnwickModel& model, CMainActions& actions,
                                         QWidget* parent)
    : QGroupBox(QStringLiteral("Request History"), parent), m_model(model), m_actions(actions) {
    using listviews::button;
    m_btnDeviceOnly = new QCheckBox(QStringLiteral("Show Orvantic device only"), this);
    m_btnDeviceOnly->setObjectName(QStringLiteral("deviceOnly"));
    m_btnAbout = new QToolButton(this);
    m_btnAbout->setObjectName(QStringLiteral("about"));
    m_btnAbout->setText(QStringLiteral("?"));
    m_btnAbout->setToolTip(QStringLiteral("About Tarnwick..."));
    m_btnAbout->setAccessibleName(QStringLiteral("About Tarnwick..."));
    m_btnSettings = button(QStringLiteral("Settings..."), "settings", this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("requestFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter by MAC or IP"));
    m_filter->setClearButtonEnabled(true);
    m_btnNewRequests = button(QString(), "newRequests", this);
    m_btnNewRequests->setToolTip(QStringLiteral("Show the newest requests"));
    m_btnNewRequests->hide();
    m_list = listviews::appendingListView("requestHistoryList", this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_btnClear = button(QStringLiteral("Clear History"), "clearRequestHistory", this);
    m_btnStart = button(QStringLiteral("Start Bootp"), "startBootp", this);
    m_btnStop = button(QStringLiteral("Stop Bootp"), "stopBootp", this);
    m_btnExport = button(QStringLiteral("Export..."), "exportRequestHistory", this);
    m_interface = new CServerInterfaceChooser(model, this);

    auto* top = new QHBoxLayout;
    top->addWidget(m_filter);
    top->addWidget(m_btnNewRequests);
    top->addStretch();
    top->addWidget(m_btnDeviceOnly);
    top->addWidget(m_btnSettings);
    top->addWidget(m_btnAbout);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnClear);
    buttons->addWidget(m_btnStart);
    buttons->addWidget(m_btnStop);
    buttons->addWidget(m_btnExport);
    buttons->addWidget(m_interface);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(m_list);
    column->addLayout(buttons);

    actionbutton::Bind(m_btnClear, actions.m_clearRequestHistory);
    actionbutton::Bind(m_btnStart, actions.m_startBootp);
    actionbutton::Bind(m_btnStop, actions.m_stopBootp);
    actionbutton::Bind(m_btnExport, actions.m_exportRequestHistory, actionbutton::Text::Own);
    actionbutton::Bind(m_btnSettings, actions.m_settings);
    actionbutton::Bind(m_btnAbout, actions.m_about, actionbutton::Text::Own);

    connect(m_list, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const QModelIndex pressed = m_pressedRequest;
        m_pressedRequest = QPersistentModelIndex();
        emit requestChosen(pressed.isValid() ? pressed : index);
    });
    m_list->viewport()->installEventFilter(this);
    // Enter and Ctrl+C act on the focused request, and only while the list has the focus.
    m_list->addActions({actions.m_assignAddress, actions.m_copyRequestMac});
    connect(actions.m_assignAddress, &QAction::triggered, this, [this] {
        // An Enter meant for a box over this window (a question, say, before the window
        // system has moved the focus to it) must not open a binding window behind the box.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window())
            return;
        if (const QModelIndex request = FocusedRequest(); request.isValid())
            emit requestChosen(request);
    });
    connect(actions.m_copyRequestMac, &QAction::triggered, this, &CRequestHistoryView::CopyMac);
    m_list->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QTableView::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click acts on the row under the pointer, which becomes the focused row.
        if (const QModelIndex at = m_list->indexAt(pos); at.isValid())
            m_list->setCurrentIndex(at);
        ShowMenu(pos);
    });
    connect(m_filter, &QLineEdit::textChanged, this, &CRequestHistoryView::SetFilter);
    connect(m_btnNewRequests, &QPushButton::clicked, this,
            &CRequestHistoryView::ShowNewestRequests);
}

void CRequestHistoryView::ShowModel() {
    m_imageList = new CHistoryPictureProxy(this);
    m_imageList->setSourceModel(&m_model.requestHistory());
    m_historyFilter = new CHistoryFilterProxy(this);
    m_historyFilter->setSourceModel(m_imageList);
    m_list->setModel(m_historyFilter);
    listviews::setColumnWidths(m_list, CRequestHistoryModel::kColumnWidths,
                               CRequestHistoryModel::kColumnSamples,
                               CRequestHistoryModel::ColumnCount);
    // Columns keep the widths set here (or dragged): a new row never measures the others.
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The list learns of new rows once per frame, whatever the request rate: one insertion,
    // one layout and one repaint for a whole burst.
    m_model.requestHistory().SetBatching(true);
    // Every new request is scrolled into view. The scroll is made once per turn of the event
    // loop, before the list is painted, rather than once per insertion.
    connect(m_historyFilter, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { OnRowsInserted(first, last); });
    // When the oldest rows go, the rows in view stay where they are.
    connect(m_historyFilter, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this] { m_topRequest = m_list->indexAt(QPoint(1, 1)); });
    // The view settles its rows after the removal; the top row is put back after that.
    connect(m_historyFilter, &QAbstractItemModel::rowsRemoved, this,
            &CRequestHistoryView::KeepTopRequestInView, Qt::QueuedConnection);
    // The keys are live exactly while a request has the focus; a cleared or filtered list
    // leaves none.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CRequestHistoryView::UpdateActions);
    for (auto signal : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
        connect(m_historyFilter, signal, this, &CRequestHistoryView::UpdateActions);
    connect(m_historyFilter, &QAbstractItemModel::modelReset, this,
            &CRequestHistoryView::UpdateActions);
    connect(m_historyFilter, &QAbstractItemModel::layoutChanged, this,
            &CRequestHistoryView::UpdateActions);
    UpdateActions();
}

QModelIndex CRequestHistoryView::FocusedRequest() const {
    const QModelIndex current = m_list->currentIndex();
    return current.isValid() && current.model() == m_historyFilter ? current : QModelIndex();
}

void CRequestHistoryView::UpdateActions() {
    m_actions.UpdateForRequest(FocusedRequest().isValid());
}

void CRequestHistoryView::CopyMac() {
    const QModelIndex request = FocusedRequest();
    if (request.isValid())
        QGuiApplication::clipboard()->setText(
            request.siblingAtColumn(CRequestHistoryModel::ColMac).data().toString());
}

QMenu* CRequestHistoryView::CreateMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Request History Menu"), parent);
    menu->setObjectName(QStringLiteral("requestHistoryMenu"));
    UpdateActions();
    menu->addActions({m_actions.m_assignAddress, m_actions.m_copyRequestMac});
    return menu;
}

void CRequestHistoryView::ShowMenu(const QPoint& viewportPos) {
    // The Menu key comes as a key and, on X11, as a context-menu event as well, in either
    // order: the second must not open a menu inside the first.
    if (m_bMenuOpen)
        return;
    m_bMenuOpen = true;
    QMenu* menu = CreateMenu(window());
    menu->exec(m_list->viewport()->mapToGlobal(viewportPos));
    delete menu;
    m_bMenuOpen = false;
}

void CRequestHistoryView::OpenMenuFromKeyboard() {
    // Under the focused row, or at the top of the list without one.
    QPoint at(0, 0);
    if (const QModelIndex request = FocusedRequest(); request.isValid()) {
        m_list->scrollTo(request);
        at = m_list->visualRect(request.siblingAtColumn(CRequestHistoryModel::ColMac)).bottomLeft();
        // Selected, so that the list holds still while the menu is open.
        m_list->selectionModel()->select(request, QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
    }
    ShowMenu(at);
}

void CRequestHistoryView::OnRowsInserted(int first, int last) {
    if (IsHeld())
        m_nNewRequests += last - first + 1;
    if (m_bScrollPending)
        return;
    m_bScrollPending = true;
    QMetaObject::invokeMethod(this, &CRequestHistoryView::ScrollToLastRequest,
                              Qt::QueuedConnection);
}

bool CRequestHistoryView::IsHeld() const {
    return m_bPointerOver || m_list->selectionModel()->hasSelection();
}

void CRequestHistoryView::ScrollToLastRequest() {
    m_bScrollPending = false;
    if (IsHeld()) {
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
    // Lays out only what the insertion left pending (the row heights are fixed), then moves
    // the scroll bar: the rows already in view are scrolled, not laid out or measured again.
    m_list->scrollToBottom();
}

void CRequestHistoryView::KeepTopRequestInView() {
    if (m_topRequest.isValid() && IsHeld()) {
        m_list->doItemsLayout();
        m_list->scrollTo(m_topRequest, QAbstractItemView::PositionAtTop);
    }
    m_topRequest = QPersistentModelIndex();
}

void CRequestHistoryView::ShowNewestRequests() {
    m_list->selectionModel()->clear();
    m_nNewRequests = 0;
    ScrollToLastRequest();
}

void CRequestHistoryView::SetFilter(const QString& text) {
    m_historyFilter->SetFilterText(text);
    if (!IsHeld())
        ScrollToLastRequest();
}

int CRequestHistoryView::HistoryRow(const QModelIndex& index) const {
    QModelIndex at = index;
    if (at.model() == m_historyFilter)
        at = m_historyFilter->mapToSource(at);
    if (at.model() == m_imageList)
        at = m_imageList->mapToSource(at);
    return at.isValid() && at.model() == &m_model.requestHistory() ? at.row() : -1;
}

bool CRequestHistoryView::eventFilter(QObject* watched, QEvent* event) {
    // A context menu asked for from the keyboard is for the focused row, wherever the
    // platform says it is.
    if (watched == m_list && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        OpenMenuFromKeyboard();
        return true;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Menu ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            OpenMenuFromKeyboard();
            return true;
        }
    }
    if (watched != m_list->viewport())
        return QGroupBox::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        m_bPointerOver = true;
        break;
    case QEvent::Leave:
        m_bPointerOver = false;
        if (m_nNewRequests > 0 && !IsHeld())
            ScrollToLastRequest();
        break;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QModelIndex at = m_list->indexAt(mouse->position().toPoint());
            m_pressedRequest = at.isValid() ? QPersistentModelIndex(m_imageList->mapToSource(
                                                  m_historyFilter->mapToSource(at)))
                                            : QPersistentModelIndex();
        }
        break;
    }
    default:
        break;
    }
    return QGroupBox::eventFilter(watched, event);
}
