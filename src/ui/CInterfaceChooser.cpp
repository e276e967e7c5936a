#include "CInterfaceChooser.h"

#include "net/CHostAdapters.h"
#include "ui/CIpAddressEdit.h"

#include <QComboBox>

CInterfaceChooser::CInterfaceChooser(CHostAdapters& adapters, HostNetworkParams& host,
                                     QComboBox* box, CIpAddressEdit* mask, CIpAddressEdit* gateway,
                                     QObject* parent)
    : QObject(parent), m_adapters(adapters), m_host(host), m_mask(mask), m_gateway(gateway) {
    box->setEditable(false);
    box->addItems(adapters.AdapterNames());
    box->setCurrentIndex(0);
    OnChoice(0);
    connect(box, &QComboBox::activated, this, &CInterfaceChooser::OnChoice);
}

void CInterfaceChooser::OnChoice(int index) {
    m_adapters.LoadAdapterParams(index, m_host);
    m_mask->setText(m_host.m_strHostMask);
    m_gateway->setText(m_host.m_strHostGateway);
}
