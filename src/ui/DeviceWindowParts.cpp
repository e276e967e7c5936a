/*
 * Builds the widgets a device dialog shows (address, firmware and identity labels, Close and
 * Reboot Device, a result line) and fills them in. Build must come first, then AddSwitch for each
 * check box, then Finish, which gives the dialog its layout. The remaining functions work on the
 * Parts that Build returned. The labels also serve as storage: ShowWho and Who read the address
 * back from them, so ShowAddress has to run before either.
 */
#include "DeviceWindowParts.h"

#include "ui/CMessageSink.h"
#include "wire/DeviceIdentityText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace devicewindow {

namespace {
QLabel* valueLabel(const char* placeholder, const char* name, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(placeholder), parent);
    label->setObjectName(QLatin1String(name));
    // The values come from the setup list and from the device: shown as they are, never as
    // markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

// The widgets belong to the dialog or to boxes inside it, so the pointers in the returned Parts
// are good only while the dialog lives.
Parts Build(QDialog* dialog) {
    Parts p;
    p.close = new QPushButton(QStringLiteral("Close"), dialog);
    p.close->setObjectName(QStringLiteral("close"));
    p.close->setDefault(true);
    auto* adapterBox = new QGroupBox(QStringLiteral("Network Adapter Information"), dialog);
    auto* addressBox = new QGroupBox(QStringLiteral("Network Address"), adapterBox);
    p.adapterBox = adapterBox;
    p.mac = valueLabel("00-00-00-00-00-00", "mac", addressBox);
    p.ip = valueLabel("255.255.255.255", "ip", addressBox);
    p.mask = valueLabel("255.255.255.255", "mask", addressBox);
    p.gateway = valueLabel("255.255.255.255", "gateway", addressBox);
    p.adapterName = valueLabel("Network Adatper Name", "adapterName", adapterBox);
    p.revision = valueLabel("00.000", "revision", adapterBox);
    p.releaseDate = valueLabel("(00/00/0000)", "releaseDate", adapterBox);
    p.serial = valueLabel("", "serialNumber", adapterBox);

    auto* address = new QGridLayout(addressBox);
    // The two arrays pair up by index, one grid row each; a new address row needs an entry in both
    // and a higher loop bound.
    const char* names[] = {"MAC Address", "IP Address", "Subnet Mask", "Gateway Address"};
    QLabel* values[] = {p.mac, p.ip, p.mask, p.gateway};
    for (int i = 0; i < 4; ++i) {
        address->addWidget(new QLabel(QString::fromLatin1(names[i]), addressBox), i, 0);
        address->addWidget(values[i], i, 1);
    }
    // Has no parent until columns takes it below. It stays in Parts because AddSwitch and Finish
    // add rows to it later.
    p.firmware = new QGridLayout;
    p.firmware->addWidget(new QLabel(QStringLiteral("Firmware Revision"), adapterBox), 0, 0);
    p.firmware->addWidget(p.revision, 0, 1);
    p.firmware->addWidget(new QLabel(QStringLiteral("Firmware Release Date"), adapterBox), 1, 0);
    p.firmware->addWidget(p.releaseDate, 1, 1);
    p.firmware->addWidget(new QLabel(QStringLiteral("Serial Number"), adapterBox), 2, 0);
    p.firmware->addWidget(p.serial, 2, 1);
    auto* columns = new QHBoxLayout;
    columns->addWidget(addressBox);
    columns->addLayout(p.firmware);
    auto* adapter = new QVBoxLayout(adapterBox);
    adapter->addWidget(p.adapterName);
    adapter->addLayout(columns);

    p.reboot = new QPushButton(QStringLiteral("Reboot Device"), dialog);
    p.reboot->setObjectName(QStringLiteral("rebootDevice"));
    // Enter on a focused button runs that button; in a switch it runs Close.
    p.reboot->setAutoDefault(true);
    QWidget::setTabOrder(p.close, p.reboot);
    p.result = valueLabel("", "resultText", dialog);
    p.result->setWordWrap(true);
    return p;
}

// Each switch takes the next free grid row across both columns: Build fills rows 0 to 2, so the
// first lands in row 3 and the second in row 4. In the tab order it follows the previous switch,
// or Reboot Device when it is the first.
QCheckBox* AddSwitch(Parts& parts, const QString& text, const char* name) {
    auto* box = new QCheckBox(text, parts.adapterBox);
    box->setObjectName(QLatin1String(name));
    parts.firmware->addWidget(box, parts.firmware->rowCount(), 0, 1, 2);
    QWidget::setTabOrder(parts.lastSwitch ? static_cast<QWidget*>(parts.lastSwitch) : parts.reboot,
                         box);
    parts.lastSwitch = box;
    return box;
}

void Finish(QDialog* dialog, Parts& parts) {
    // An empty row after the last one takes the spare height and keeps the rows together at the
    // top. With two switches that is row 5; a switch added after this would land below the gap.
    parts.firmware->setRowStretch(parts.firmware->rowCount(), 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(parts.close);
    buttons->addWidget(parts.reboot);
    buttons->addStretch();
    auto* top = new QVBoxLayout(dialog);
    top->addWidget(parts.adapterBox);
    top->addLayout(buttons);
    top->addWidget(parts.result);
    // The dialog follows its size hint, so it resizes itself when the result text changes and the
    // operator cannot resize it.
    top->setSizeConstraint(QLayout::SetFixedSize);
    // Tab from the last switch lands on Close, the button that keeps what the switches show;
    // Reboot Device is one more Tab away and asks before it sends anything.
    if (parts.lastSwitch)
        QWidget::setTabOrder(parts.lastSwitch, parts.close);
    parts.close->setFocus();
}

void ShowAddress(const Parts& parts, const QString& mac, const QString& ip, const QString& mask,
                 const QString& gateway) {
    parts.mac->setText(mac);
    parts.ip->setText(ip);
    parts.mask->setText(mask);
    parts.gateway->setText(gateway);
}

// The serial number is left to ShowWho.
void ShowIdentity(const Parts& parts, const DeviceIdentity& identity) {
    parts.adapterName->setText(identity.productName);
    parts.revision->setText(DeviceIdentityText::Revision(identity));
    parts.releaseDate->setText(identity.releaseDate);
}

void ShowWho(QDialog* dialog, const Parts& parts, const QString& caption,
             const std::optional<MacAddress>& mac, const std::optional<std::uint32_t>& serial,
             const QString& product) {
    const QString notKnown = QStringLiteral("not known");
    if (mac)
        parts.mac->setText(mac->toText());
    else if (parts.mac->text().isEmpty())
        parts.mac->setText(notKnown);
    parts.serial->setText(serial ? DeviceIdentityText::SerialNumber(*serial) : notKnown);
    QString device = parts.ip->text();
    if (mac)
        device += QLatin1Char(' ') + mac->toText();
    QStringList title{caption + QStringLiteral(" \u2014 ") + device.trimmed()};
    if (serial)
        title << DeviceIdentityText::SerialNumber(*serial);
    if (!product.isEmpty())
        title << product;
    dialog->setWindowTitle(title.join(QStringLiteral(" - ")));
}

// Repaints at once, because a caller that goes on working would not return to the event loop to
// have the text drawn. While the label is not visible, the text also goes to progressElsewhere, if
// set.
void ShowProgress(const Parts& parts, const QString& text) {
    parts.result->setText(text);
    if (parts.result->isVisible())
        parts.result->repaint();
    else if (parts.progressElsewhere)
        parts.progressElsewhere(text);
}

void ShowResult(const Parts& parts, const QString& text) {
    parts.result->setText(text);
}

QString Who(const Parts& parts) {
    const QString ip = parts.ip->text();
    const QString mac = parts.mac->text();
    if (MacAddress::Parse(mac))
        return QStringLiteral("%1 (%2)").arg(mac, ip);
    return ip;
}

QString Written(const Parts& parts, const QString& what, bool on) {
    // One arg call fills all three places in a single pass, so a percent sign in an inserted text
    // is not taken for a place marker.
    return QStringLiteral("%1 %2 in %3")
        .arg(what, on ? QStringLiteral("enabled") : QStringLiteral("disabled"), Who(parts));
}

// Only asks; sending the reboot is up to the caller when this returns true.
bool AskReboot(QDialog* dialog, const Parts& parts, CMessageSink& messages) {
    return messages.Question(MessageOwner(dialog), messages::kCaption,
                             QStringLiteral("Reboot the device %1?\nIt stops its I/O and is "
                                            "offline until it has started again.")
                                 .arg(Who(parts)));
}

// An empty reason means that step succeeded. The order of reasons decides which failure is shown;
// with none, the result line is left as it was.
bool ShowFirstFailure(const Parts& parts, std::span<const QString> reasons) {
    for (const QString& why : reasons) {
        if (!why.isEmpty()) {
            ShowResult(parts, why);
            return true;
        }
    }
    return false;
}

// Qt stacks override cursors, so these objects may be nested, and the destructor takes its own one
// off on every way out of the scope.
BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

// Before the dialog is shown, a message box goes over its parent instead; that is null for a
// dialog without one.
QWidget* MessageOwner(QDialog* dialog) {
    return dialog->isVisible() ? dialog : dialog->parentWidget();
}

} // namespace devicewindow
