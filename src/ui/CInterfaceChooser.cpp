#include "CInterfaceChooser.h"

#include "net/CHostAdapters.h"
#include "ui/CIpAddressEdit.h"

#include <QComboBox>

#include <algorithm>

CInterfaceChooser::CInterfaceChooser(CHostAdapters& adapters, HostNetworkParams& host,
                                     QComboBox* box, CIpAddressEdit* mask, CIpAddressEdit* gateway,
                                     QObject* parent, int openWith)
    : QObject(parent), m_adapters(adapters), m_host(host), m_mask(mask), m_gateway(gateway) {
    box->setEditable(false);
    const QStringList& names = adapters.AdapterNames();
    m_positions = adapters.ListedPositions();
    for (int position : m_positions)
        box->addItem(names[position]);
    // Opening a window must not move the program to another link behind the operator's
    // back: it opens with the adapter asked for, else the one chosen last, else the first.
    const int wanted = openWith >= 0 ? openWith : adapters.ChosenAdapterPosition();
    const int item = std::max(0, int(m_positions.indexOf(wanted)));
    box->setCurrentIndex(item);
    OnChoice(item);
    connect(box, &QComboBox::activated, this, &CInterfaceChooser::OnChoice);
}

void CInterfaceChooser::OnChoice(int index) {
    m_adapters.LoadAdapterParams(m_positions.value(index, -1), m_host);
    m_mask->setText(m_host.m_strHostMask);
    m_gateway->setText(m_host.m_strHostGateway);
}
