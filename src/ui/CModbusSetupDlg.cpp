#include "CModbusSetupDlg.h"

#include "ui/CMessageSink.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel* valueLabel(const char* placeholder, const char* name, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(placeholder), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}
} // namespace

CModbusSetupDlg::CModbusSetupDlg(CMessageSink& messages, quint16 modbusPort, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_client(modbusPort) {
    setWindowTitle(QStringLiteral("Modbus TCP/IP"));
    setObjectName(QStringLiteral("modbusSetupDialog"));

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    auto* adapterBox = new QGroupBox(QStringLiteral("Network Adapter Information"), this);
    auto* addressBox = new QGroupBox(QStringLiteral("Network Address"), adapterBox);
    m_labelMac = valueLabel("00-00-00-00-00-00", "mac", addressBox);
    m_labelIp = valueLabel("255.255.255.255", "ip", addressBox);
    m_labelMask = valueLabel("255.255.255.255", "mask", addressBox);
    m_labelGateway = valueLabel("255.255.255.255", "gateway", addressBox);
    m_labelName = valueLabel("Network Adatper Name", "adapterName", adapterBox);
    m_labelRevision = valueLabel("00.000", "revision", adapterBox);
    m_labelReleaseDate = valueLabel("(00/00/0000)", "releaseDate", adapterBox);
    m_btnBootp = new QCheckBox(QStringLiteral("Enable Bootp"), adapterBox);
    m_btnBootp->setObjectName(QStringLiteral("enableBootp"));
    m_btnArp = new QCheckBox(QStringLiteral("Enable ARP"), adapterBox);
    m_btnArp->setObjectName(QStringLiteral("enableArp"));
    auto* reboot = new QPushButton(QStringLiteral("Reboot Device"), this);
    reboot->setObjectName(QStringLiteral("rebootDevice"));
    reboot->setAutoDefault(false);

    auto* address = new QGridLayout(addressBox);
    const char* addressNames[] = {"MAC Address", "IP Address", "Subnet Mask", "Gateway Address"};
    QLabel* addressValues[] = {m_labelMac, m_labelIp, m_labelMask, m_labelGateway};
    for (int i = 0; i < 4; ++i) {
        address->addWidget(new QLabel(QString::fromLatin1(addressNames[i]), addressBox), i, 0);
        address->addWidget(addressValues[i], i, 1);
    }
    auto* firmware = new QGridLayout;
    firmware->addWidget(new QLabel(QStringLiteral("Firmware Revision"), adapterBox), 0, 0);
    firmware->addWidget(m_labelRevision, 0, 1);
    firmware->addWidget(new QLabel(QStringLiteral("Firmware Release Date"), adapterBox), 1, 0);
    firmware->addWidget(m_labelReleaseDate, 1, 1);
    firmware->addWidget(m_btnBootp, 2, 0, 1, 2);
    firmware->addWidget(m_btnArp, 3, 0, 1, 2);
    firmware->setRowStretch(4, 1);
    auto* columns = new QHBoxLayout;
    columns->addWidget(addressBox);
    columns->addLayout(firmware);
    auto* adapter = new QVBoxLayout(adapterBox);
    adapter->addWidget(m_labelName);
    adapter->addLayout(columns);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(reboot);
    buttons->addStretch();
    auto* top = new QVBoxLayout(this);
    top->addWidget(adapterBox);
    top->addLayout(buttons);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(close, m_btnBootp);
    setTabOrder(m_btnBootp, m_btnArp);
    setTabOrder(m_btnArp, reboot);

    connect(close, &QPushButton::clicked, this, &CModbusSetupDlg::OnCloseButton);
    connect(reboot, &QPushButton::clicked, this, &CModbusSetupDlg::OnRebootDevice);
    connect(m_btnBootp, &QCheckBox::clicked, this, &CModbusSetupDlg::OnEnableBootp);
    connect(m_btnArp, &QCheckBox::clicked, this, &CModbusSetupDlg::OnEnableArp);
    close->setFocus();
}

int CModbusSetupDlg::Run() {
    if (!OnInitDialog())
        return QDialog::Rejected;
    return exec();
}

bool CModbusSetupDlg::OnInitDialog() {
    m_labelMac->setText(m_strMac);
    m_labelIp->setText(m_strIp);
    m_labelMask->setText(m_strMask);
    m_labelGateway->setText(m_strGateway);
    if (m_client.ConnectDevice(m_strIp)) {
        if (!m_client.ReadDeviceInfo(m_info)) {
            m_client.DisconnectDevice();
            m_messages.Warning(this, messages::kCaption, messages::kCannotReadDevice);
            return false;
        }
        m_labelName->setText(m_info.m_strAdapterName);
        m_labelRevision->setText(m_info.m_strRevision);
        m_labelReleaseDate->setText(m_info.m_strReleaseDate);
        // A register value other than 0 or 1 is shown as on: the device treats any
        // non-zero value as set.
        m_btnBootp->setChecked(m_info.m_nBootp != 0);
        m_btnArp->setChecked(m_info.m_nArp != 0);
    }
    m_client.DisconnectDevice();
    return true;
}

void CModbusSetupDlg::WriteSwitch(QCheckBox* box, bool (CModbusClient::*write)(bool)) {
    const bool on = box->isChecked();
    if (!m_client.ConnectDevice(m_strIp))
        return; // unreachable: the box keeps the state the click gave it
    if (!(m_client.*write)(on))
        box->setChecked(!on);
    m_client.DisconnectDevice();
}

void CModbusSetupDlg::OnEnableBootp() { WriteSwitch(m_btnBootp, &CModbusClient::SetBootpEnable); }

void CModbusSetupDlg::OnEnableArp() { WriteSwitch(m_btnArp, &CModbusClient::SetArpEnable); }

void CModbusSetupDlg::OnRebootDevice() {
    if (!m_client.ConnectDevice(m_strIp))
        return;
    const bool acknowledged = m_client.RebootDevice();
    m_client.DisconnectDevice();
    if (acknowledged)
        reject();
}

void CModbusSetupDlg::OnCloseButton() {
    OnEnableBootp();
    OnEnableArp();
    accept();
}
