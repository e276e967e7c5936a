#include "CRequestHistoryView.h"

#include "core/CTarnwickModel.h"
#include "ui/ActionButton.h"
#include "ui/CHistoryFilterProxy.h"
#include "ui/CHistoryPictureProxy.h"
#include "ui/CMainActions.h"
#include "ui/CServerInterfaceChooser.h"
#include "ui/ListViews.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

CRequestHistoryView::CRequestHistoryView(CTarnwickModel& model, CMainActions& actions,
                                         QWidget* parent)
    : QGroupBox(QStringLiteral("Request History"), parent), m_model(model) {
    using listviews::button;
    m_btnDeviceOnly = new QCheckBox(QStringLiteral("Show Orvantic device only"), this);
    m_btnDeviceOnly->setObjectName(QStringLiteral("deviceOnly"));
    m_btnAbout = new QToolButton(this);
    m_btnAbout->setObjectName(QStringLiteral("about"));
    m_btnAbout->setText(QStringLiteral("?"));
    m_btnAbout->setToolTip(QStringLiteral("About Tarnwick... (F1)"));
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
    actionbutton::Bind(m_btnExport, actions.m_exportRequestHistory);
    actionbutton::Bind(m_btnSettings, actions.m_settings);
    actionbutton::Bind(m_btnAbout, actions.m_about, actionbutton::Text::Own);

    connect(m_list, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const QModelIndex pressed = m_pressedRequest;
        m_pressedRequest = QPersistentModelIndex();
        emit requestChosen(pressed.isValid() ? pressed : index);
    });
    m_list->viewport()->installEventFilter(this);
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
