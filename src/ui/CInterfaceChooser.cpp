#include "CInterfaceChooser.h"

#include "net/CHostAdapters.h"
#include "ui/CIpAddressEdit.h"

#include <QComboBox>

CInterfaceChooser::CInterfaceChooser(CHostAdapters& adapters, HostNetworkParams& host,
                                     QComboBox* box, CIpAddressEdit* mask, CIpAddressEdit* gateway,
                                     QObject* parent, int openWith)
    : QObject(parent), m_adapters(adapters), m_host(host), m_mask(mask), m_gateway(gateway) {
    box->setEditable(false);
    box->addItems(adapters.AdapterNames());
    // Opening a window must not move the program to another link behind the operator's
    // back: it opens with the adapter asked for, else the one chosen last, else the first.
    int position = openWith >= 0 ? openWith : adapters.ChosenAdapterPosition();
    if (position < 0 || position >= box->count())
        position = 0;
    box->setCurrentIndex(position);
    OnChoice(position);
    connect(box, &QComboBox::activated, this, &CInterfaceChooser::OnChoice);
}

void CInterfaceChooser::OnChoice(int index) {
    m_adapters.LoadAdapterParams(index, m_host);
    m_mask->setText(m_host.m_strHostMask);
    m_gateway->setText(m_host.m_strHostGateway);
}
