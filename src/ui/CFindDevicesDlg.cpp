/*
 * Builds the search window and runs one discovery at a time on the event loop. OnSearch and
 * OnFindRange each make a copy of the base options, as a broadcast or as a list of addresses, and
 * StartDiscovery runs it. The discovery's signals lead to ShowDevice, which merges each device
 * into the row of its IP address, and at the end to OnFinished. The table outlives each discovery,
 * so MACs and interface names from earlier searches are kept in its cells, and the buttons'
 * actions take their values from there.
 */
#include "CFindDevicesDlg.h"

#include "common/TerminalText.h"
#include "net/DiscoveryRange.h"
#include "ui/DialogParts.h"
#include "wire/DeviceIdentityText.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The IP address cell holds the name of the interface the device was found through.
constexpr int kInterfaceRole = Qt::UserRole + 1;

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false); // Enter in the range field finds; it presses no button
    return b;
}

// The cells of one device. A name a device reports is shown with its control characters
// written out; the numbers of ListIdentity only for a device that answered it.
QStringList cells(const DiscoveredDevice& d) {
    const DeviceIdentity& id = d.m_identity;
    // Starts with one empty text per column, so a cell not filled below stays blank and ShowDevice
    // can index the list by any column.
    QStringList c(CFindDevicesDlg::ColumnCount);
    c[CFindDevicesDlg::ColIp] = d.m_ip.toText();
    c[CFindDevicesDlg::ColProductName] = terminaltext::Escaped(id.productName);
    c[CFindDevicesDlg::ColRevision] = DeviceIdentityText::Revision(id);
    if (d.m_bEtherNetIp) {
        c[CFindDevicesDlg::ColVendorId] = QString::number(id.vendorId);
        c[CFindDevicesDlg::ColDeviceType] = QString::number(id.deviceType);
        c[CFindDevicesDlg::ColProductCode] = QString::number(id.productCode);
        c[CFindDevicesDlg::ColSerialNumber] = DeviceIdentityText::SerialNumber(id);
        c[CFindDevicesDlg::ColStatus] = DeviceIdentityText::Status(id);
        c[CFindDevicesDlg::ColState] = QString::number(id.state);
    }
    c[CFindDevicesDlg::ColMac] = DeviceIdentityText::Mac(id);
    c[CFindDevicesDlg::ColProtocol] = d.ProtocolText();
    if (d.m_bOffLink)
        c[CFindDevicesDlg::ColNote] =
            d.m_strInterface.isEmpty()
                ? QStringLiteral("off link: not in this host's networks")
                : QStringLiteral("off link: not in %1's network").arg(d.m_strInterface);
    return c;
}

} // namespace

CFindDevicesDlg::CFindDevicesDlg(Actions actions, const CDeviceDiscovery::Options& base,
                                 int listenMs, QWidget* parent)
    : QDialog(parent), m_actions(std::move(actions)), m_base(base), m_nListenMs(listenMs) {
    setWindowTitle(QStringLiteral("Find Devices"));
    setObjectName(QStringLiteral("findDevicesDialog"));

    m_interface = new QComboBox(this);
    m_interface->setObjectName(QStringLiteral("interface"));
    m_interface->setAccessibleName(QStringLiteral("Interface"));
    m_interface->addItem(QStringLiteral("All interfaces"));
    // Targets given in the base options take the place of the host's own, so the box offers just
    // the interfaces a search could use.
    const auto targets =
        m_base.m_bTargetsGiven ? m_base.m_targets : CDeviceDiscovery::HostBroadcastTargets();
    // Several targets can share an interface; its name is listed once. "All interfaces" stays at
    // index 0, which OnSearch relies on.
    for (const auto& t : targets)
        if (m_interface->findText(t.m_strInterface) < 0)
            m_interface->addItem(t.m_strInterface);
    m_btnSearch = button(QStringLiteral("Search"), "search", this);
    m_range = new QLineEdit(this);
    m_range->setObjectName(QStringLiteral("range"));
    m_range->setPlaceholderText(
        QStringLiteral("10.90.0.20, 10.90.0.0/24 or 10.90.0.10-10.90.0.40"));
    m_range->setAccessibleName(QStringLiteral("Address or range"));
    m_btnFind = button(QStringLiteral("Find"), "findRange", this);

    m_list = new QTableWidget(0, ColumnCount, this);
    m_list->setObjectName(QStringLiteral("deviceList"));
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral("IP Address"), QStringLiteral("Product Name"), QStringLiteral("Vendor ID"),
         QStringLiteral("Device Type"), QStringLiteral("Product Code"), QStringLiteral("Revision"),
         QStringLiteral("Serial Number"), QStringLiteral("Status"), QStringLiteral("State"),
         QStringLiteral("MAC Address"), QStringLiteral("Protocol"), QStringLiteral("Note")});
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next widget instead of walking through its cells, which the tab
    // order set below needs.
    m_list->setTabKeyNavigation(false);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    m_list->setMinimumSize(900, 240);
    // The viewport's own resize: by then it has the width the columns are to fill.
    m_list->viewport()->installEventFilter(this);

    m_btnInformation = button(QStringLiteral("Device Information"), "deviceInformation", this);
    m_btnAdd = button(QStringLiteral("Add to table"), "addToTable", this);
    m_btnClose = button(QStringLiteral("Close"), "close", this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("findStatus"));
    // The line repeats typed text and error texts; as plain text, anything in them that looks like
    // markup is shown as it is.
    m_status->setTextFormat(Qt::PlainText);

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("Interface:"), this));
    searchRow->addWidget(m_interface);
    searchRow->addWidget(m_btnSearch);
    searchRow->addSpacing(16);
    searchRow->addWidget(new QLabel(QStringLiteral("Address or range:"), this));
    searchRow->addWidget(m_range, 1);
    searchRow->addWidget(m_btnFind);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnInformation);
    buttons->addWidget(m_btnAdd);
    buttons->addStretch();
    buttons->addWidget(m_btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(m_list);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    connect(m_btnSearch, &QPushButton::clicked, this, &CFindDevicesDlg::OnSearch);
    connect(m_btnFind, &QPushButton::clicked, this, &CFindDevicesDlg::OnFindRange);
    connect(m_range, &QLineEdit::returnPressed, this, &CFindDevicesDlg::OnFindRange);
    connect(m_btnInformation, &QPushButton::clicked, this, &CFindDevicesDlg::OnDeviceInformation);
    connect(m_btnAdd, &QPushButton::clicked, this, &CFindDevicesDlg::OnAddToTable);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTableWidget::itemSelectionChanged, this, &CFindDevicesDlg::UpdateButtons);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, &CFindDevicesDlg::OnDeviceInformation);

    dialogparts::chainTabOrder({m_interface, m_btnSearch, m_range, m_btnFind, m_list,
                                m_btnInformation, m_btnAdd, m_btnClose});
    // Nothing is selected yet, so this disables Device Information and Add to table until a row is
    // chosen.
    UpdateButtons();
    FitColumns();
    m_interface->setFocus();
}

// Keeps its own copy of file for done(). With no geometry stored yet, the window keeps its default
// size and place.
void CFindDevicesDlg::KeepGeometryIn(const DeviceSettingsFile& file) {
    m_geometryFile = file;
    const QByteArray kept = file.WindowGeometry(QLatin1String(kGeometryKey));
    if (!kept.isEmpty())
        restoreGeometry(kept);
}

// Only watches: the event still goes on to the base class, so the viewport handles its own resize
// as usual.
bool CFindDevicesDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        FitColumns();
    return QDialog::eventFilter(watched, event);
}

void CFindDevicesDlg::FitColumns() {
    QHeaderView* header = m_list->horizontalHeader();
    // Back to the content widths first; otherwise the room handed out by the last call would count
    // as used and the columns could never shrink again.
    m_list->resizeColumnsToContents();
    int used = 0;
    for (int col = 0; col < ColumnCount; ++col)
        used += header->sectionSize(col);
    const int room = m_list->viewport()->width() - used;
    // When the contents already fill the viewport, the columns keep their full widths and the
    // table scrolls sideways.
    if (room <= 0)
        return;
    // With 205 pixels left, the product name gets 102 and the MAC 103: the subtraction gives the
    // odd pixel to the MAC, so no gap remains.
    const int toName = room / 2;
    header->resizeSection(ColProductName, header->sectionSize(ColProductName) + toName);
    header->resizeSection(ColMac, header->sectionSize(ColMac) + room - toName);
}

CFindDevicesDlg::~CFindDevicesDlg() = default;

// Close, Escape and the title bar's button all end here through reject(), so a running discovery
// is stopped whichever way the window closes. The geometry is saved before QDialog::done hides the
// window.
void CFindDevicesDlg::done(int result) {
    if (m_discovery)
        m_discovery->Stop();
    if (m_geometryFile)
        m_geometryFile->SetWindowGeometry(QLatin1String(kGeometryKey), saveGeometry());
    QDialog::done(result);
}

bool CFindDevicesDlg::IsSearching() const {
    // Before the first search there is no discovery object, which counts as not searching.
    return m_discovery && m_discovery->IsRunning();
}

QString CFindDevicesDlg::StatusText() const {
    return m_status->text();
}

int CFindDevicesDlg::rowCount() const {
    return m_list->rowCount();
}

QString CFindDevicesDlg::text(int row, Column column) const {
    const QTableWidgetItem* item = m_list->item(row, column);
    // A cell that was never set has no item and reads as empty text.
    return item ? item->text() : QString();
}

void CFindDevicesDlg::OnSearch() {
    // Works on a copy, so narrowing the targets below leaves m_base whole for the next search.
    CDeviceDiscovery::Options options = m_base;
    options.m_bBroadcast = true;
    options.m_range.clear();
    // Index 0 is "All interfaces", and -1 would mean no current entry; both search everywhere,
    // with an empty interface name.
    const bool all = m_interface->currentIndex() <= 0;
    options.m_strInterface = all ? QString() : m_interface->currentText();
    // Given targets are cut down to the chosen interface: with targets on eth0 and eth1 and eth1
    // chosen, only those of eth1 stay. Without given targets, the name in m_strInterface alone
    // carries the choice.
    if (options.m_bTargetsGiven && !all)
        std::erase_if(options.m_targets, [&options](const CDeviceDiscovery::BroadcastTarget& t) {
            return t.m_strInterface != options.m_strInterface;
        });
    StartDiscovery(options, all ? QStringLiteral("every interface") : options.m_strInterface);
}

void CFindDevicesDlg::OnFindRange() {
    const QString typed = m_range->text().trimmed();
    QString why;
    const auto addresses = discoveryrange::Parse(typed, &why);
    // Text that does not parse starts nothing: the reason goes to the status line, and
    // searchFinished is not emitted.
    if (!addresses) {
        m_status->setText(
            QStringLiteral("Cannot probe \"%1\": %2").arg(terminaltext::Escaped(typed), why));
        return;
    }
    CDeviceDiscovery::Options options = m_base;
    // The interface box plays no part here; the addresses alone say where to probe.
    options.m_bBroadcast = false;
    options.m_range = *addresses;
    StartDiscovery(options, typed);
}

// Returns true once the discovery runs. It returns false with nothing changed when one is already
// running, and false with the error in the status line when the start fails.
bool CFindDevicesDlg::StartDiscovery(CDeviceDiscovery::Options options, const QString& what) {
    // The buttons are disabled during a search, but Enter in the range field still gets here;
    // without this check it would replace the running discovery.
    if (IsSearching())
        return false;
    options.m_nDurationMs = m_nListenMs;
    // A discovery of its own each time: what an earlier one found stays in the list, and a
    // late answer to it cannot arrive in this one's rows.
    m_discovery = std::make_unique<CDeviceDiscovery>();
    // Connected before Start, so no signal is missed. Found and changed share a slot because
    // ShowDevice works out for itself whether the address already has a row.
    connect(m_discovery.get(), &CDeviceDiscovery::deviceFound, this, &CFindDevicesDlg::ShowDevice);
    connect(m_discovery.get(), &CDeviceDiscovery::deviceChanged, this,
            &CFindDevicesDlg::ShowDevice);
    connect(m_discovery.get(), &CDeviceDiscovery::finished, this, &CFindDevicesDlg::OnFinished);
    QString error;
    if (!m_discovery->Start(options, &error)) {
        m_status->setText(QStringLiteral("Cannot search: %1").arg(error));
        UpdateButtons();
        // A failed start also counts as an end, so whoever waits for searchFinished is not left
        // waiting.
        emit searchFinished();
        return false;
    }
    m_status->setText(
        QStringLiteral("Searching %1 for %2 ms...").arg(what).arg(m_discovery->ListenMs()));
    UpdateButtons();
    return true;
}

// Takes an index into the current discovery's Devices(), which is not a row number: the row is
// looked up by IP address, because earlier searches may have filled the table already.
void CFindDevicesDlg::ShowDevice(int index) {
    if (!m_discovery || index < 0 || std::size_t(index) >= m_discovery->Devices().size())
        return;
    const DiscoveredDevice& device = m_discovery->Devices()[std::size_t(index)];
    const QStringList c = cells(device);
    int row = 0;
    while (row < m_list->rowCount() && text(row, ColIp) != c[ColIp])
        ++row;
    if (row == m_list->rowCount())
        m_list->insertRow(row);
    // Where a broadcast found the device is kept when a later unicast find names no interface.
    QString interfaceName = device.m_strInterface;
    // Has to be read before the loop below, since setItem deletes the old IP cell and the name
    // stored in it.
    if (interfaceName.isEmpty() && m_list->item(row, ColIp))
        interfaceName = m_list->item(row, ColIp)->data(kInterfaceRole).toString();
    for (int col = 0; col < ColumnCount; ++col) {
        // A MAC the neighbour table gave once is kept when a later search learns none.
        if (col == ColMac && c[col].isEmpty() && m_list->item(row, col))
            continue;
        // The table owns the new item and deletes the one it replaces.
        m_list->setItem(row, col, new QTableWidgetItem(c[col]));
    }
    // Set after the loop, on the new IP cell; OnAddToTable reads it from there.
    m_list->item(row, ColIp)->setData(kInterfaceRole, interfaceName);
    FitColumns();
    // The selected row may just have gained its MAC, which enables Add to table.
    UpdateButtons();
}

void CFindDevicesDlg::OnFinished() {
    // The list keeps what earlier searches found: the count is of the rows it shows.
    const int found = m_list->rowCount();
    QString text = found == 1 ? QStringLiteral("1 device found")
                              : QStringLiteral("%1 devices found").arg(found);
    // Adds, for example, ", 1 answer not understood" or ", 2 answers not understood"; with none
    // rejected, nothing is added.
    if (const int rejected = m_discovery->RejectedAnswers(); rejected > 0)
        text += QStringLiteral(", %1 answer%2 not understood")
                    .arg(rejected)
                    .arg(rejected == 1 ? QString() : QStringLiteral("s"));
    m_status->setText(text);
    // Search and Find come back only if the discovery no longer reports itself as running when it
    // emits finished.
    UpdateButtons();
    // Goes through this discovery's devices, not the rows: if three rows are listed and this
    // search found one device, the status says 3 and the action runs once.
    if (m_actions.found)
        for (const DiscoveredDevice& device : m_discovery->Devices())
            m_actions.found(device);
    emit searchFinished();
}

int CFindDevicesDlg::SelectedRow() const {
    const QList<QTableWidgetItem*> selected = m_list->selectedItems();
    // Selection is by single whole rows, so any selected item gives the row; -1 means none.
    return selected.isEmpty() ? -1 : selected.first()->row();
}

void CFindDevicesDlg::UpdateButtons() {
    const bool searching = IsSearching();
    m_btnSearch->setEnabled(!searching);
    m_btnFind->setEnabled(!searching);
    const int row = SelectedRow();
    m_btnInformation->setEnabled(row >= 0);
    // A device is bound by its MAC, so a row without one can be shown but not added.
    m_btnAdd->setEnabled(row >= 0 && !text(row, ColMac).isEmpty());
}

void CFindDevicesDlg::OnDeviceInformation() {
    const int row = SelectedRow();
    // A double click also leads here, and the action may be unset; then nothing happens.
    if (row >= 0 && m_actions.deviceInformation)
        m_actions.deviceInformation(text(row, ColIp));
}

void CFindDevicesDlg::OnAddToTable() {
    const int row = SelectedRow();
    // Repeats the button's conditions, because this method is public and can be called without the
    // button.
    if (row < 0 || text(row, ColMac).isEmpty() || !m_actions.addToTable)
        return;
    m_actions.addToTable(text(row, ColMac), text(row, ColIp),
                         m_list->item(row, ColIp)->data(kInterfaceRole).toString());
}
