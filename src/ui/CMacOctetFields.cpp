#include "CMacOctetFields.h"

#include "common/MacAddress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

bool IsHexText(const QString& text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (HexDigitValue(c) < 0)
            return false;
    return true;
}

CMacOctetFields::CMacOctetFields(QWidget* parent, QWidget* after)
    : QObject(parent), m_after(after) {
    for (int i = 0; i < 6; ++i) {
        auto* field = new QLineEdit(parent);
        field->setObjectName(QStringLiteral("macOctet%1").arg(i));
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 8);
        field->setAlignment(Qt::AlignCenter);
        m_fields[i] = field;
        connect(field, &QLineEdit::textChanged, this, [this, i] { OnTextChanged(i); });
    }
}

QString CMacOctetFields::joined(const QString& separator) const {
    QStringList octets;
    for (QLineEdit* field : m_fields)
        octets << field->text();
    return octets.join(separator);
}

QHBoxLayout* CMacOctetFields::CreateRow(QWidget* parent) const {
    auto* row = new QHBoxLayout;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            row->addWidget(new QLabel(QStringLiteral("-"), parent));
        row->addWidget(m_fields[i]);
    }
    return row;
}

void CMacOctetFields::OnTextChanged(int index) {
    QLineEdit* field = m_fields[index];
    const QString upper = field->text().toUpper();
    if (upper != field->text()) {
        const int cursor = field->cursorPosition();
        field->setText(upper); // comes back here with the upper-case text
        field->setCursorPosition(cursor);
        return;
    }
    if (upper.size() != 2)
        return;
    if (index < 5) {
        m_fields[index + 1]->setFocus();
        m_fields[index + 1]->selectAll();
    } else if (m_after) {
        m_after->setFocus();
    }
}
