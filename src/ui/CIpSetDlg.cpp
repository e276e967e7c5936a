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
                     CMessageSink& messages, const QString& mac, QWidget* parent,
                     int adapterPosition)
    : QDialog(parent), m_strMac(mac), m_messages(messages) {
    setWindowTitle(QStringLiteral("Setup IP Address"));
    setObjectName(QStringLiteral("setupIpAddressDialog"));
    // "Ok" comes first in the tab order, so it has the focus when the window opens.
    QPushButton* ok = dialogparts::okButton(this);
    QPushButton* cancel = dialogparts::cancelButton(this);
    auto* box = new QGroupBox(QStringLiteral("IP Address Setup"), this);
    m_ip = new CIpAddressEdit(box);
    m_ip->setObjectName(QStringLiteral("ipAddress"));
    auto* mask = new CIpAddressEdit(box);
    mask->setObjectName(QStringLiteral("subnetMask"));
    mask->setEnabled(false);
    auto* gateway = new CIpAddressEdit(box);
    gateway->setObjectName(QStringLiteral("gateway"));
    gateway->setEnabled(false);
    auto* macText = new QLabel(m_strMac, box);
    macText->setObjectName(QStringLiteral("macText"));
    macText->setTextFormat(Qt::PlainText); // the MAC the device sent
    auto* interface = new QComboBox(box);
    interface->setObjectName(QStringLiteral("interface"));

    auto* macRow = new QHBoxLayout;
    macRow->addWidget(macText);
    dialogparts::layOutAddressSetup(this, box, macRow, m_ip, mask, gateway, interface, ok, cancel);
    dialogparts::chainTabOrder({ok, cancel, m_ip, mask, gateway, interface});

    new CInterfaceChooser(adapters, host, interface, mask, gateway, this, adapterPosition);

    // A device that is already bound opens with its address; the last matching row wins.
    if (const std::vector<int>& rows = list.RowsWithMac(m_strMac); !rows.empty())
        m_ip->setText(list.text(rows.back(), CSetupListModel::ColIp));
    ok->setFocus();
}

void CIpSetDlg::accept() {
    m_strIp = m_ip->text();
    if (m_strIp == QLatin1String("0.0.0.0")) {
        m_messages.Warning(this, messages::kCaption, messages::kSetUpNewIp);
        return;
    }
    if (m_confirm && !m_confirm())
        return;
    QDialog::accept();
}
