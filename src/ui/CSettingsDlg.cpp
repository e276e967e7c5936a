#include "CSettingsDlg.h"

#include "ui/DialogParts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

CSettingsDlg::CSettingsDlg(const DeviceSettings& values, const QString& note, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("settingsDialog"));

    auto* form = new QFormLayout;
    for (const DeviceSettings::Field& f : DeviceSettings::Fields()) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(f.name));
        box->setRange(f.minimum, f.maximum);
        box->setValue(values.*f.member);
        box->setAccessibleName(QString::fromLatin1(f.label));
        form->addRow(QString::fromLatin1(f.label), box);
        m_fields.push_back(box);
    }
    m_note = new QLabel(note, this);
    m_note->setObjectName(QStringLiteral("settingsNote"));
    m_note->setWordWrap(true);
    m_note->setVisible(!note.isEmpty());

    QPushButton* ok = dialogparts::okButton(this);
    QPushButton* cancel = dialogparts::cancelButton(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_note);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (!m_fields.empty())
        m_fields.front()->setFocus();
}

DeviceSettings CSettingsDlg::Values() const {
    DeviceSettings values;
    const auto& fields = DeviceSettings::Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A value still being typed counts as the box shows it.
        m_fields[i]->interpretText();
        values.*fields[i].member = m_fields[i]->value();
    }
    return values;
}
