/*
 * Collects a MAC address, an IP address, a mask and a gateway for a new device and hands them over
 * as values and as texts. The constructor builds the fields and lets the interface chooser supply
 * mask and gateway; Prefill may then add a known MAC and address. OK runs accept, which reads the
 * fields into the public results, checks them and closes only when m_confirm, if set, agrees.
 */
#include "CNewIpSetDlg.h"

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "ui/CInterfaceChooser.h"
#include "ui/CIpAddressEdit.h"
#include "ui/CMacOctetFields.h"
#include "ui/CMessageSink.h"
#include "ui/DialogParts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CNewIpSetDlg::CNewIpSetDlg(CHostAdapters& adapters, HostNetworkParams& host, CMessageSink& messages,
                           QWidget* parent, int adapterPosition)
    : QDialog(parent), m_messages(messages) {
    setWindowTitle(QStringLiteral("Add New Device"));
    setObjectName(QStringLiteral("addNewDeviceDialog"));
    auto* box = new QGroupBox(QStringLiteral("IP Address Setup"), this);
    m_ipField = new CIpAddressEdit(box);
    m_ipField->setObjectName(QStringLiteral("ipAddress"));
    // The address field has to be made first, because the MAC fields are given its first part.
    m_octets = new CMacOctetFields(box, m_ipField->part(0));
    m_maskField = new CIpAddressEdit(box);
    m_maskField->setObjectName(QStringLiteral("subnetMask"));
    m_gatewayField = new CIpAddressEdit(box);
    m_gatewayField->setObjectName(QStringLiteral("gateway"));
    m_interface = new QComboBox(box);
    m_interface->setObjectName(QStringLiteral("interface"));
    QPushButton* ok = dialogparts::okButton(this);
    QPushButton* cancel = dialogparts::cancelButton(this);
    m_ok = ok;

    QHBoxLayout* macRow = m_octets->CreateRow(box);
    macRow->addStretch();
    dialogparts::layOutAddressSetup(this, box, macRow, m_ipField, m_maskField, m_gatewayField,
                                    m_interface, ok, cancel);

    dialogparts::chainTabOrder({m_octets->field(0), m_octets->field(1), m_octets->field(2),
                                m_octets->field(3), m_octets->field(4), m_octets->field(5),
                                m_ipField, m_maskField, m_gatewayField, m_interface, ok, cancel});

    // Created before the focus is chosen, so a mask and gateway it has filled in no longer count
    // as empty.
    new CInterfaceChooser(adapters, host, m_interface, m_maskField, m_gatewayField, this,
                          adapterPosition);
    FocusFirstEmpty();
}

// Looks through the six MAC fields, then address, mask and gateway. With the MAC filled in and the
// address blank, the address gets the focus.
void CNewIpSetDlg::FocusFirstEmpty() {
    for (int i = 0; i < 6; ++i) {
        if (m_octets->field(i)->text().isEmpty()) {
            m_octets->field(i)->setFocus();
            return;
        }
    }
    for (CIpAddressEdit* field : {m_ipField, m_maskField, m_gatewayField}) {
        if (field->isBlank()) {
            field->setFocus();
            return;
        }
    }
    // All is filled in: Enter sends it.
    m_ok->setFocus();
}

void CNewIpSetDlg::Prefill(const QString& mac, const QString& ip) {
    if (const auto parsed = MacAddress::Parse(mac))
        m_octets->setValue(*parsed);
    if (const auto parsed = Ipv4Address::Parse(ip))
        m_ipField->setValue(*parsed);
    // Chosen again, since the constructor picked the field before these values were there.
    FocusFirstEmpty();
}

// Each return before QDialog::accept keeps the window open. The results are overwritten on each
// OK, even a refused one, so they count only inside m_confirm or after acceptance.
void CNewIpSetDlg::accept() {
    m_ip = m_ipField->value();
    m_mask = m_maskField->value();
    m_gateway = m_gatewayField->value();
    m_strIp = m_ip.toText();
    m_strMask = m_mask.toText();
    m_strGateway = m_gateway.toText();
    const std::optional<MacAddress> mac = m_octets->value();
    if (!mac) {
        m_messages.Warning(this, messages::kCaption, messages::kMacIsFalse);
        return;
    }
    m_mac = *mac;
    m_strMac = m_mac.toText(); // a one-digit octet is written with two: "0A"
    // Tested after the MAC, so with both wrong only the MAC message appears. Mask and gateway are
    // not checked here.
    if (m_ip.isZero()) {
        m_messages.Warning(this, messages::kCaption, messages::kSetNewIp);
        return;
    }
    // Runs last, when all results are filled in. The first test matters: calling an empty
    // std::function throws.
    if (m_confirm && !m_confirm())
        return;
    QDialog::accept();
}
