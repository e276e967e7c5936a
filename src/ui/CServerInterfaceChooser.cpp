/*
 * Offers the host's adapters in a drop-down and has the model load the one picked. Item numbers
 * and adapter positions differ, and m_positions maps one to the other, so ShowAdapters() must run
 * before the other methods can match anything. OnChoice() handles a pick by hand and emits
 * interfaceChosen(); ChooseInterface() loads an adapter by name without that signal.
 */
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
    // The binding windows' list: the same adapters, in the same order.
    m_positions = m_model.adapters().ListedPositions();
    const QStringList& names = m_model.adapters().AdapterNames();
    // Item i stands for position m_positions[i]: with positions {2, 0}, item 0 shows names[2] and
    // item 1 shows names[0].
    for (int position : m_positions)
        m_box->addItem(names[position]);
    ShowChosen();
}

void CServerInterfaceChooser::ShowChosen() {
    // A chosen position that is not listed gives index -1, which leaves the box showing its
    // placeholder.
    m_box->setCurrentIndex(m_positions.indexOf(m_model.adapters().ChosenAdapterPosition()));
}

bool CServerInterfaceChooser::ChooseInterface(const QString& interfaceName) {
    const int position =
        interfaceName.isEmpty() ? -1 : m_model.adapters().AdapterPosition(interfaceName);
    const int item = m_positions.indexOf(position);
    if (position < 0 || item < 0)
        return false;
    // This does not emit activated, so OnChoice() stays out of it and the adapter is loaded once,
    // by the next line.
    m_box->setCurrentIndex(item);
    m_model.LoadAdapterParams(position);
    return true;
}

void CServerInterfaceChooser::OnChoice(int index) {
    const int position = m_positions.value(index, -1);
    if (position < 0)
        return;
    m_model.LoadAdapterParams(position);
    emit interfaceChosen();
}
