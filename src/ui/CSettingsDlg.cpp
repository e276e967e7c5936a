/*
 * Builds the settings form from the table DeviceSettings::Fields() and reads it back into a
 * DeviceSettings. Each row's kind picks a check box, a text line or a spin box, and m_fields keeps
 * the controls in table order so that Values() can pair control i with field i. Editing an address
 * list parses the lists again and turns Ok on or off. Values() fills a new object, so the settings
 * passed to the constructor stay as they were.
 */
#include "CSettingsDlg.h"

#include "core/RelayCheck.h"
#include "ui/DialogParts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

CSettingsDlg::CSettingsDlg(const DeviceSettings& values, const QString& note, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("settingsDialog"));

    auto* form = new QFormLayout;
    for (const DeviceSettings::Field& f : DeviceSettings::Fields()) {
        const QString label = QString::fromLatin1(f.label);
        QWidget* control = nullptr;
        if (f.kind == DeviceSettings::Field::Kind::Switch) {
            auto* check = new QCheckBox(label, this);
            // The switch is kept as a number: anything but 0 shows as checked, and Values() gives
            // back 1 or 0, so a 5 would return as 1.
            check->setChecked(values.*f.member != 0);
            form->addRow(check);
            control = check;
        } else if (f.kind == DeviceSettings::Field::Kind::AddressList) {
            auto* line = new QLineEdit(values.*f.text, this);
            line->setPlaceholderText(QStringLiteral("e.g. 10.99.0.1, 10.98.0.1"));
            form->addRow(label, line);
            control = line;
        } else {
            auto* box = new QSpinBox(this);
            // The range must come before the value: QSpinBox clamps to its present range, 0 to 99
            // by default, so a value of 500 set first would end up as 99.
            box->setRange(f.minimum, f.maximum);
            // Shown in place of the number when the box stands at its minimum; value() still
            // returns that minimum.
            box->setSpecialValueText(QString::fromLatin1(f.minimumText));
            box->setValue(values.*f.member);
            form->addRow(label, box);
            control = box;
        }
        control->setObjectName(QString::fromLatin1(f.name));
        control->setAccessibleName(label);
        // One entry per field, whatever its kind. Leaving one out would shift every later pair in
        // Values().
        m_fields.push_back(control);
    }
    m_note = new QLabel(note, this);
    m_note->setObjectName(QStringLiteral("settingsNote"));
    m_note->setWordWrap(true);
    m_note->setVisible(!note.isEmpty());

    QPushButton* ok = dialogparts::okButton(this);
    QPushButton* cancel = dialogparts::cancelButton(this);
    // A list of addresses that does not read cannot be kept: Ok waits until it does, and the
    // note under the fields says what is wrong with it.
    const auto checkLists = [this, ok, note] {
        QString problem;
        // Stops parsing at the first list with a problem, so the note speaks of the topmost one
        // until it is put right.
        for (QWidget* field : m_fields)
            if (auto* line = qobject_cast<QLineEdit*>(field); line && problem.isEmpty())
                relaycheck::ParseList(line->text(), &problem);
        ok->setEnabled(problem.isEmpty());
        // The caller's note was captured by value, so it comes back once the lists read again.
        m_note->setText(problem.isEmpty() ? note : problem);
        m_note->setVisible(!m_note->text().isEmpty());
    };
    for (QWidget* field : m_fields)
        if (auto* line = qobject_cast<QLineEdit*>(field))
            connect(line, &QLineEdit::textChanged, this, checkLists);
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
        if (auto* check = qobject_cast<QCheckBox*>(m_fields[i])) {
            values.*fields[i].member = check->isChecked() ? 1 : 0;
            continue;
        }
        if (auto* line = qobject_cast<QLineEdit*>(m_fields[i])) {
            const auto list = relaycheck::ParseList(line->text());
            // The text is written anew from the parsed list, not copied from the line; a list that
            // does not parse gives an empty text.
            values.*fields[i].text = list ? relaycheck::ListText(*list) : QString();
            continue;
        }
        // The constructor makes three kinds of control and two are handled above, so this one is a
        // spin box.
        auto* box = static_cast<QSpinBox*>(m_fields[i]);
        // A value still being typed counts as the box shows it.
        box->interpretText();
        values.*fields[i].member = box->value();
    }
    return values;
}
