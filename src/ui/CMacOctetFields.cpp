/*
 * Spreads a MAC over six line edits and steers the focus while it is typed. OnTextChanged() sees
 * each new text: it turns it upper case, spreads a whole MAC over the fields, or moves on after
 * two characters. eventFilter() sees the keys before the fields do and swallows separators. Both
 * move the focus through MoveOn() or JumpTo(), which note the destination in m_movedOnTo and
 * m_jumpedTo, so that the next key can be recognised as part of a move already made.
 */
#include "CMacOctetFields.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {
bool isSeparator(const QString& key) {
    return key.size() == 1 && QStringLiteral("-:. ").contains(key[0]);
}
} // namespace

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
        // No maximum length is set: a whole MAC has to fit into one field for OnTextChanged() to
        // parse it.
        auto* field = new QLineEdit(parent);
        field->setObjectName(QStringLiteral("macOctet%1").arg(i));
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 8);
        field->setAlignment(Qt::AlignCenter);
        field->installEventFilter(this);
        m_fields[i] = field;
        connect(field, &QLineEdit::textChanged, this, [this, i] { OnTextChanged(i); });
    }
    if (m_after)
        m_after->installEventFilter(this);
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

std::optional<MacAddress> CMacOctetFields::value() const {
    MacAddress::Octets octets{};
    for (int i = 0; i < 6; ++i) {
        const QString text = m_fields[i]->text();
        if (!IsHexText(text) || text.size() > 2)
            return std::nullopt;
        octets[i] = HexTextToByte(text);
    }
    return MacAddress(octets);
}

bool CMacOctetFields::isEmpty() const {
    return joined(QString()).isEmpty();
}

void CMacOctetFields::setValue(const MacAddress& mac) {
    // setText() emits textChanged at once. With the flag up OnTextChanged() ignores it, so filling
    // the field that has the focus does not move the focus on.
    m_filling = true;
    const QStringList octets = mac.toText().split(QLatin1Char('-'));
    for (int i = 0; i < 6; ++i)
        m_fields[i]->setText(octets[i]);
    m_filling = false;
}

void CMacOctetFields::JumpTo(QWidget* target) {
    target->setFocus();
    const auto* edit = qobject_cast<QLineEdit*>(target);
    // A target that is not a QLineEdit fails the cast and is not noted, so a Tab there works as
    // usual.
    m_jumpedTo = edit && edit->text().isEmpty() ? target : nullptr;
}

void CMacOctetFields::MoveOn(int index) {
    if (index < 5) {
        JumpTo(m_fields[index + 1]);
        m_fields[index + 1]->selectAll();
        m_movedOnTo = index + 1;
    } else if (m_after) {
        JumpTo(m_after);
    }
}

void CMacOctetFields::OnTextChanged(int index) {
    if (m_filling)
        return;
    QLineEdit* field = m_fields[index];
    const QString text = field->text();
    if (text.size() > 2) {
        // Longer text that does not parse stays in the field, and value() returns nothing while it
        // is there.
        if (const std::optional<MacAddress> mac = MacAddress::Parse(text.trimmed())) {
            setValue(*mac);
            if (m_after)
                JumpTo(m_after);
            return;
        }
    }
    const QString upper = text.toUpper();
    if (upper != text) {
        const int cursor = field->cursorPosition();
        // For "Ab" the inner call sees "AB" and makes the move to the next field; the outer one
        // only restores the cursor, which setText() puts at the end.
        field->setText(upper); // comes back here with the upper-case text
        field->setCursorPosition(cursor);
        return;
    }
    if (upper.size() == 2 && field->hasFocus())
        MoveOn(index);
}

bool CMacOctetFields::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_jumpedTo && m_jumpedTo) {
        if (event->type() == QEvent::FocusOut) {
            m_jumpedTo = nullptr;
        } else if (event->type() == QEvent::KeyPress) {
            // Cleared on whichever key comes first, so only a Tab pressed directly after the jump
            // is swallowed.
            m_jumpedTo = nullptr;
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier))
                return true;
        }
    }
    const int index =
        int(std::find(std::begin(m_fields), std::end(m_fields), watched) - std::begin(m_fields));
    // Not one of the six fields, so this is m_after, watched only for the Tab above.
    if (index == 6)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut && index == m_movedOnTo)
        m_movedOnTo = -1;
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    // Read before the reset below. Typing "12-" in field 0 moves to field 1 on the "2", so the "-"
    // arrives there with justMovedHere true and is dropped; after "1-" the dash itself makes the
    // move.
    const bool justMovedHere = index == m_movedOnTo;
    m_movedOnTo = -1;
    if (!isSeparator(static_cast<QKeyEvent*>(event)->text()))
        return QObject::eventFilter(watched, event);
    const QString text = m_fields[index]->text();
    if (!justMovedHere && IsHexText(text) && text.size() <= 2)
        MoveOn(index);
    return true;
}
