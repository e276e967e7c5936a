#include "CInterfaceChooser.h"

#include "core/CTarnwickModel.h"
#include "ui/CIpAddressEdit.h"

#include <QComboBox>

CInterfaceChooser::CInterfaceChooser(CTarnwickModel& model, QComboBox* box, CIpAddressEdit* mask,
                                     CIpAddressEdit* gateway, QObject* parent)
    : QObject(parent), m_model(model), m_mask(mask), m_gateway(gateway) {
    box->setEditable(false);
    box->addItems(model.adapters().AdapterNames());
    box->setCurrentIndex(0);
    OnChoice(0);
    connect(box, &QComboBox::activated, this, &CInterfaceChooser::OnChoice);
}

void CInterfaceChooser::OnChoice(int index) {
    m_model.LoadAdapterParams(index);
    m_mask->setText(m_model.hostParams().m_strHostMask);
    m_gateway->setText(m_model.hostParams().m_strHostGateway);
}
