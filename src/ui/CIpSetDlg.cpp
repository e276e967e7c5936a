/*
 * Builds the address window and turns its fields into results. The constructor lays out the
 * fields, lets an interface chooser fill mask and gateway, then overwrites both from the setup
 * list when the MAC already has a row there. accept() copies the fields into the public members
 * before any check, because m_confirm reads its results from them, and closes the window only when
 * the address is not zero and m_confirm, if set, agrees.
 */
#include "CIpSetDlg.h"

#include "core/CSetupListModel.h"
#include "ui/CInterfaceChooser.h"
#include "ui/CIpAddressEdit.h"
#include "ui/CMessageSink.h"
#include "ui/DialogParts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CIpSetDlg::CIpSetDlg(CHostAdapters& adapters, HostNetworkParams& host, const CSetupListModel& list,
                     CMessageSink& messages, const MacAddress& mac, QWidget* parent,
                     int adapterPosition)
    : QDialog(parent), m_mac(mac), m_strMac(mac.toText()), m_messages(messages) {
    setWindowTitle(QStringLiteral("Setup IP Address"));
    setObjectName(QStringLiteral("setupIpAddressDialog"));
    QPushButton* ok = dialogparts::okButton(this);
    QPushButton* cancel = dialogparts::cancelButton(this);
    auto* box = new QGroupBox(QStringLiteral("IP Address Setup"), this);
    m_ipField = new CIpAddressEdit(box);
    m_ipField->setObjectName(QStringLiteral("ipAddress"));
    auto* mask = new CIpAddressEdit(box);
    mask->setObjectName(QStringLiteral("subnetMask"));
    m_maskField = mask;
    auto* gateway = new CIpAddressEdit(box);
    gateway->setObjectName(QStringLiteral("gateway"));
    m_gatewayField = gateway;
    auto* macText = new QLabel(m_strMac, box);
    macText->setObjectName(QStringLiteral("macText"));
    macText->setTextFormat(Qt::PlainText); // the MAC the device sent
    auto* interface = new QComboBox(box);
    interface->setObjectName(QStringLiteral("interface"));

    auto* macRow = new QHBoxLayout;
    macRow->addWidget(macText);
    dialogparts::layOutAddressSetup(this, box, macRow, m_ipField, mask, gateway, interface, ok,
                                    cancel);
    dialogparts::chainTabOrder({ok, cancel, m_ipField, mask, gateway, interface});

    // Must come before the setup list lookup: the chooser's constructor writes the adapter's mask
    // and gateway into the fields at once, and would replace a bound device's own. The dialog is
    // its parent and deletes it.
    new CInterfaceChooser(adapters, host, interface, mask, gateway, this, adapterPosition);

    // A device that is already bound opens with its binding; the last matching row wins.
    if (const std::vector<int>& rows = list.RowsWithMac(m_mac); !rows.empty()) {
        const CSetupListModel::Row& row = list.row(rows.back());
        m_ipField->setValue(row.m_ip);
        mask->setText(row.m_mask.toText());
        gateway->setText(row.m_gateway.toText());
        ok->setFocus();
    } else {
        m_ipField->setFocus();
    }
}

void CIpSetDlg::accept() {
    m_ip = m_ipField->value();
    m_strIp = m_ip.toText();
    m_mask = m_maskField->isBlank() ? TableAddress() : TableAddress(m_maskField->value());
    m_gateway = m_gatewayField->isBlank() ? TableAddress() : TableAddress(m_gatewayField->value());
    // Catches a blank address field as well, since that reads as 0.0.0.0.
    if (m_ip.isZero()) {
        m_messages.Warning(this, messages::kCaption, messages::kSetUpNewIp);
        return;
    }
    if (m_confirm && !m_confirm())
        return;
    QDialog::accept();
}
