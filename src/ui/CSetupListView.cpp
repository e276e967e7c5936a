/*
 * Shows the device table with its buttons and turns clicks and keys into shared actions, signals
 * or the pop-up menu. The constructor builds and binds the controls, but the list has no rows
 * until ShowModel attaches the table and its selection model. That selection model comes from the
 * table, so the handlers here ask the table which row is selected, and UpdateActions passes the
 * answer on to the actions. The menu opens only while m_bMenuArmed is set, by a right-button press
 * seen in eventFilter or by OpenMenuFromKeyboard.
 */
#include "CSetupListView.h"

#include "core/CTarnwickModel.h"
#include "ui/ActionButton.h"
#include "ui/CMainActions.h"
#include "ui/ListViews.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

CSetupListView::CSetupListView(CTarnwickModel& model, CMainActions& actions, QWidget* parent)
    : QGroupBox(QStringLiteral("Setup History"), parent), m_model(model), m_actions(actions) {
    using listviews::button;
    m_list = listviews::listView("setupList", this);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_btnClear = button(QStringLiteral("Clear History"), "clearSetupList", this);
    m_btnAddNew = button(QStringLiteral("Add New Device"), "addNewDevice", this);
    m_btnReset =
        button(QStringLiteral("Reset with Network Default"), "resetWithNetworkDefault", this);
    m_btnImport = button(QStringLiteral("Import..."), "importSetupList", this);
    m_btnExport = button(QStringLiteral("Export..."), "exportSetupList", this);
    m_btnFindDevices = button(QStringLiteral("Find Devices..."), "findDevices", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b :
         {m_btnClear, m_btnAddNew, m_btnReset, m_btnImport, m_btnExport, m_btnFindDevices})
        buttons->addWidget(b);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_list);
    column->addLayout(buttons);

    actionbutton::Bind(m_btnClear, actions.m_clearSetupList);
    actionbutton::Bind(m_btnAddNew, actions.m_addNewDevice);
    actionbutton::Bind(m_btnReset, actions.m_resetDevice);
    actionbutton::Bind(m_btnImport, actions.m_importSetupList);
    actionbutton::Bind(m_btnExport, actions.m_exportSetupList, actionbutton::Text::Own);
    actionbutton::Bind(m_btnFindDevices, actions.m_findDevices);
    // F5 works anywhere in the main window, as the menu item does.
    addAction(actions.m_checkAll);
    connect(actions.m_checkAll, &QAction::triggered, this,
            [this] { m_model.bindingWatch().CheckAll(); });
    // Ctrl+C and Ctrl+Shift+C copy from the table only while it has the focus.
    m_list->addActions({actions.m_copyMac, actions.m_copyIp});

    connect(m_list, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid())
            return;
        // Any wider selection shrinks to the clicked row before the signal goes out, so a receiver
        // that reads the selection finds this row alone.
        m_model.setupList().selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        emit deviceInformationRequested();
    });
    // Key presses arrive at the list itself but mouse presses at its viewport, so the filter has
    // to sit on both.
    m_list->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QTableView::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowMenu(m_list->viewport()->mapToGlobal(pos)); });
    // Only a right-button press on the list's rows arms its menu; the header is a widget of
    // its own and never reaches this filter.
    m_list->viewport()->installEventFilter(this);
}

// Call it once: a second call would make the same connections again.
int CSetupListView::ShowModel() {
    m_list->setModel(&m_model.setupList());
    // This must follow setModel, which gives the view a new selection model of its own and would
    // replace this one.
    m_list->setSelectionModel(m_model.setupList().selectionModel());
    // The copy keys work exactly while a row is selected.
    connect(m_model.setupList().selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CSetupListView::UpdateActions);
    for (auto signal : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
        connect(&m_model.setupList(), signal, this, &CSetupListView::UpdateActions);
    // A reset clears the selection without a selectionChanged signal, so it needs its own
    // connection.
    connect(&m_model.setupList(), &QAbstractItemModel::modelReset, this,
            &CSetupListView::UpdateActions);
    UpdateActions();
    return listviews::setColumnWidths(m_list, CSetupListModel::kColumnWidths,
                                      CSetupListModel::kColumnSamples,
                                      CSetupListModel::ColumnCount);
}

void CSetupListView::UpdateActions() {
    const CSetupListModel& list = m_model.setupList();
    const int row = list.count() > 0 ? list.FirstSelectedSetupRow() : -1;
    // The row test comes first so that row() is never asked for -1. With an empty table row is -1
    // and both flags passed on are false.
    const bool online =
        row >= 0 && m_model.bindingWatch().IsOnline(list.row(row).m_ip, list.row(row).m_mac);
    m_actions.UpdateForSelection(row >= 0, online);
}

void CSetupListView::SelectFocusedRow() {
    CSetupListModel& list = m_model.setupList();
    const QModelIndex focused = m_list->currentIndex();
    if (list.FirstSelectedSetupRow() >= 0 || !focused.isValid())
        return;
    list.selectionModel()->select(focused,
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QMenu* CSetupListView::CreateMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Setup List Menu"), parent);
    menu->setObjectName(QStringLiteral("setupListMenu"));
    // A device can come online without any change of selection or rows, so the actions are brought
    // up to date just before they are shown.
    UpdateActions();
    menu->addActions({m_actions.m_addNewDevice, m_actions.m_deleteDevice,
                      m_actions.m_deviceInformation, m_actions.m_resetSelected});
    menu->addSeparator();
    menu->addActions({m_actions.m_copyMac, m_actions.m_copyIp});
    // Added since: a device by its address alone, and the last step of commissioning for a
    // device seen at its address.
    menu->addSeparator();
    menu->addActions({m_actions.m_deviceInformationForAddress, m_actions.m_disableBootp,
                      m_actions.m_findDevices, m_actions.m_checkAll});
    return menu;
}

void CSetupListView::ShowMenu(const QPoint& globalPos) {
    if (!m_bMenuArmed)
        return;
    QMenu* menu = CreateMenu(window());
    // exec returns only when the menu has closed, so IsMenuArmed stays true while it is open.
    // Deleting the menu leaves the shared actions alone, as a QMenu does not own the actions added
    // to it.
    menu->exec(globalPos);
    delete menu;
    m_bMenuArmed = false;
}

void CSetupListView::OpenMenuFromKeyboard() {
    // The menu opens under the selected (or focused) row, or at the top of the list without
    // one.
    SelectFocusedRow();
    const CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    QPoint at(0, 0);
    if (row >= 0) {
        // Scrolling comes first because visualRect depends on the scroll position, and a row out
        // of view would put the menu outside the list.
        m_list->scrollTo(list.index(row, 0));
        at = m_list->visualRect(list.index(row, CSetupListModel::ColMac)).bottomLeft();
    }
    m_bMenuArmed = true;
    ShowMenu(m_list->viewport()->mapToGlobal(at));
}

// Returns true when the key is used up and must not reach the table.
bool CSetupListView::OnKey(QKeyEvent* key) {
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
    case Qt::Key_Delete:
        // This is sent even when nothing is selected, so the receiver must cope with an empty
        // selection.
        emit deleteRowsRequested();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_model.setupList().FirstSelectedSetupRow() >= 0)
            emit deviceInformationRequested();
        return true;
    case Qt::Key_Menu:
        OpenMenuFromKeyboard();
        return true;
    case Qt::Key_F10:
        // Plain F10 is left to its usual handling.
        if (!shift)
            return false;
        OpenMenuFromKeyboard();
        return true;
    default:
        return false;
    }
}

bool CSetupListView::eventFilter(QObject* watched, QEvent* event) {
    // The press only sets the flag and is passed on, so the table still handles the click itself.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        m_bMenuArmed = true;
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        OnKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QGroupBox::eventFilter(watched, event);
}
