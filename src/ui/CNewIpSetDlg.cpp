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
                           QWidget* parent)
    : QDialog(parent), m_messages(messages) {
    setWindowTitle(QStringLiteral("Add New Device"));
    setObjectName(QStringLiteral("addNewDeviceDialog"));
    auto* box = new QGroupBox(QStringLiteral("IP Address Setup"), this);
    m_ip = new CIpAddressEdit(box);
    m_ip->setObjectName(QStringLiteral("ipAddress"));
    m_octets = new CMacOctetFields(box, m_ip->part(0));
    m_mask = new CIpAddressEdit(box);
    m_mask->setObjectName(QStringLiteral("subnetMask"));
    m_gateway = new CIpAddressEdit(box);
    m_gateway->setObjectName(QStringLiteral("gateway"));
    m_interface = new QComboBox(box);
    m_interface->setObjectName(QStringLiteral("interface"));
    QPushButton* ok = dialogparts::okButton(this);
    QPushButton* cancel = dialogparts::cancelButton(this);

    QHBoxLayout* macRow = m_octets->CreateRow(box);
    macRow->addStretch();
    dialogparts::layOutAddressSetup(this, box, macRow, m_ip, m_mask, m_gateway, m_interface, ok,
                                    cancel);

    dialogparts::chainTabOrder({m_octets->field(0), m_octets->field(1), m_octets->field(2),
                                m_octets->field(3), m_octets->field(4), m_octets->field(5), m_ip,
                                m_mask, m_gateway, m_interface, ok, cancel});

    new CInterfaceChooser(adapters, host, m_interface, m_mask, m_gateway, this);
    m_octets->field(0)->setFocus();
}

void CNewIpSetDlg::Prefill(const QString& mac, const QString& ip) {
    if (const auto parsed = MacAddress::Parse(mac))
        m_octets->setValue(*parsed);
    if (Ipv4Address::Parse(ip))
        m_ip->setText(ip);
}

void CNewIpSetDlg::accept() {
    m_strIp = m_ip->text();
    m_strMask = m_mask->text();
    m_strGateway = m_gateway->text();
    const std::optional<MacAddress> mac = m_octets->value();
    if (!mac) {
        m_messages.Warning(this, messages::kCaption, messages::kMacIsFalse);
        return;
    }
    m_strMac = mac->toText(); // a one-digit octet is written with two: "0A"
    if (m_strIp == QLatin1String("0.0.0.0")) {
        m_messages.Warning(this, messages::kCaption, messages::kSetNewIp);
        return;
    }
    if (m_confirm && !m_confirm())
        return;
    QDialog::accept();
}
