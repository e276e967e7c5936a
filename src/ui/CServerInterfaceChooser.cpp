#include "CServerInterfaceChooser.h"

#include "core/CTarnwickModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

CServerInterfaceChooser::CServerInterfaceChooser(CTarnwickModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    m_box = new QComboBox(this);
    m_box->setObjectName(QStringLiteral("interface"));
    m_box->setEditable(false);
    // The status line's words for the same state.
    m_box->setPlaceholderText(QStringLiteral("none chosen yet"));
    m_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* label = new QLabel(QStringLiteral("Interface:"), this);
    label->setBuddy(m_box);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label);
    row->addWidget(m_box);
    // Only the operator's own choice loads an adapter; filling and following do not.
    connect(m_box, &QComboBox::activated, this, &CServerInterfaceChooser::OnChoice);
}

void CServerInterfaceChooser::ShowAdapters() {
    m_box->clear();
    m_box->addItems(m_model.adapters().AdapterNames());
    ShowChosen();
}

void CServerInterfaceChooser::ShowChosen() {
    const int chosen = m_model.adapters().ChosenAdapterPosition();
    m_box->setCurrentIndex(chosen >= 0 && chosen < m_box->count() ? chosen : -1);
}

bool CServerInterfaceChooser::ChooseInterface(const QString& interfaceName) {
    const int position =
        interfaceName.isEmpty() ? -1 : m_model.adapters().AdapterPosition(interfaceName);
    if (position < 0 || position >= m_box->count())
        return false;
    m_box->setCurrentIndex(position);
    m_model.LoadAdapterParams(position);
    return true;
}

void CServerInterfaceChooser::OnChoice(int index) {
    m_model.LoadAdapterParams(index);
    emit interfaceChosen();
}
