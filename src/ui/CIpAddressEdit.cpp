#include "CIpAddressEdit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QValidator>

#include <algorithm>

namespace {

constexpr int kHintMs = 5000;

bool isDigits(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    return true;
}

// A part's number, or -1 when the text is not one to three digits of at most 255.
int partValue(const QString& text) {
    if (text.isEmpty() || text.size() > 3 || !isDigits(text))
        return -1;
    const int value = text.toInt();
    return value <= 255 ? value : -1;
}

QString partHint(const QString& text) {
    return QStringLiteral("%1 is not a valid part: enter a number from 0 to 255").arg(text);
}

// Digits pass as typed. A number over 255 and a dotted address (from the clipboard) pass as
// well, to be weighed once the edit is made, where the part can say why it refuses one.
// Anything else is refused as typed.
class PartValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        if (isDigits(input))
            return partValue(input) >= 0 || input.isEmpty() ? Acceptable : Intermediate;
        for (QChar c : input)
            if (!c.isDigit() && c != u'.' && !c.isSpace())
                return Invalid;
        return input.contains(u'.') ? Intermediate : Invalid;
    }
};

} // namespace

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QWidget(parent) {
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    auto* validator = new PartValidator(this);
    for (int i = 0; i < 4; ++i) {
        auto* part = new QLineEdit(this);
        part->setObjectName(QStringLiteral("part%1").arg(i));
        part->setValidator(validator);
        part->setAlignment(Qt::AlignCenter);
        part->setFixedWidth(part->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
        // Only the first part is a Tab stop; the others are reached by typing or clicking.
        part->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        part->installEventFilter(this);
        connect(part, &QLineEdit::textEdited, this, [this, i] { OnPartEdited(i); });
        connect(part, &QLineEdit::textChanged, this, [this, i](const QString& text) {
            if (partValue(text) >= 0 || text.isEmpty())
                m_kept[i] = text;
            emit textChanged();
        });
        m_parts[i] = part;
        frame->addWidget(part);
        if (i < 3)
            frame->addWidget(new QLabel(QStringLiteral("."), this));
    }
    frame->addStretch();
    // A field with a focus policy of its own takes part in QWidget::setTabOrder (which
    // passes over a widget without one), and stands there for its four parts.
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_parts[0]);
}

QString CIpAddressEdit::text() const {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(m_parts[0]->text().toInt())
        .arg(m_parts[1]->text().toInt())
        .arg(m_parts[2]->text().toInt())
        .arg(m_parts[3]->text().toInt());
}

void CIpAddressEdit::setText(const QString& address) {
    const QStringList parts = address.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = i < parts.size() ? parts[i].toInt(&ok) : -1;
        m_parts[i]->setText(ok && value >= 0 && value <= 255 ? QString::number(value) : QString());
    }
}

Ipv4Address CIpAddressEdit::value() const {
    Ipv4Address::Octets octets{};
    for (int i = 0; i < 4; ++i)
        octets[i] = std::uint8_t(std::clamp(m_parts[i]->text().toInt(), 0, 255));
    return Ipv4Address(octets);
}

void CIpAddressEdit::setValue(Ipv4Address address) {
    for (int i = 0; i < 4; ++i)
        m_parts[i]->setText(QString::number(address.octets()[i]));
}

void CIpAddressEdit::clear() {
    for (QLineEdit* part : m_parts)
        part->clear();
}

bool CIpAddressEdit::isBlank() const {
    return std::all_of(std::begin(m_parts), std::end(m_parts),
                       [](const QLineEdit* part) { return part->text().isEmpty(); });
}

void CIpAddressEdit::OnPartEdited(int index) {
    QLineEdit* part = m_parts[index];
    const QString text = part->text();
    if (text.contains(QLatin1Char('.'))) {
        TakePastedAddress(index, text);
        return;
    }
    if (!text.isEmpty() && partValue(text) < 0) {
        Refuse(index, partHint(text));
        return;
    }
    HideHint();
    if (index < 3 && text.size() == 3)
        MoveOn(index);
}

bool CIpAddressEdit::TakePastedAddress(int index, const QString& text) {
    const QString address = text.trimmed();
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4 || !std::all_of(parts.begin(), parts.end(), [](const QString& p) {
            return !p.isEmpty() && p.size() <= 3 && isDigits(p);
        })) {
        Refuse(index, QStringLiteral("%1 is not an IP address: enter four numbers from 0 to 255")
                          .arg(address));
        return false;
    }
    for (const QString& p : parts) {
        if (partValue(p) < 0) {
            Refuse(index, partHint(p));
            return false;
        }
    }
    HideHint();
    for (int i = 0; i < 4; ++i)
        m_parts[i]->setText(QString::number(parts[i].toInt()));
    m_parts[3]->setFocus();
    m_parts[3]->end(false);
    return true;
}

void CIpAddressEdit::Refuse(int index, const QString& hint) {
    QLineEdit* part = m_parts[index];
    // The cursor goes back to where the refused text went in.
    const int cursor = part->cursorPosition() - int(part->text().size() - m_kept[index].size());
    part->setText(m_kept[index]);
    part->setCursorPosition(std::clamp(cursor, 0, int(m_kept[index].size())));
    part->setFocus();
    ShowHint(index, hint);
}

void CIpAddressEdit::MoveOn(int index) {
    m_parts[index + 1]->setFocus();
    m_parts[index + 1]->selectAll();
    m_movedOnTo = index + 1;
}

void CIpAddressEdit::ShowHint(int index, const QString& hint) {
    if (!m_hint) {
        // A window of its own, as a tool tip is, so the dialog's layout stays as it is; unlike
        // a tool tip it stays up through the next key presses.
        m_hint = new QLabel(this, Qt::ToolTip);
        m_hint->setObjectName(QStringLiteral("partHint"));
        m_hint->setForegroundRole(QPalette::ToolTipText);
        m_hint->setBackgroundRole(QPalette::ToolTipBase);
        m_hint->setAutoFillBackground(true);
        m_hint->setFrameStyle(QFrame::Box | QFrame::Plain);
        m_hint->setMargin(3);
        m_hintTimer = new QTimer(this);
        m_hintTimer->setSingleShot(true);
        connect(m_hintTimer, &QTimer::timeout, this, &CIpAddressEdit::HideHint);
    }
    m_hint->setText(hint);
    m_hint->adjustSize();
    m_hint->move(m_parts[index]->mapToGlobal(QPoint(0, m_parts[index]->height() + 2)));
    m_hint->show();
    m_hintTimer->start(kHintMs);
}

void CIpAddressEdit::HideHint() {
    if (m_hint) {
        m_hint->hide();
        m_hintTimer->stop();
    }
}

void CIpAddressEdit::hideEvent(QHideEvent* event) {
    HideHint();
    QWidget::hideEvent(event);
}

bool CIpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    const int index =
        int(std::find(std::begin(m_parts), std::end(m_parts), watched) - std::begin(m_parts));
    if (index == 4)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        if (index == m_movedOnTo)
            m_movedOnTo = -1;
        if (!isAncestorOf(QApplication::focusWidget()))
            HideHint();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool justMovedHere = index == m_movedOnTo;
    m_movedOnTo = -1;
    const bool backtab = key->key() == Qt::Key_Backtab ||
                         (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
    if (backtab && index > 0) {
        // The parts after the first are no Tab stops, so the control before a later part is
        // the first part: the field is left from there, as Tab leaves it from any part.
        m_parts[0]->setFocus(Qt::BacktabFocusReason);
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Backtab, key->modifiers());
        QCoreApplication::sendEvent(m_parts[0], &again);
        return true;
    }
    if (key->text() == QLatin1String(".") || key->key() == Qt::Key_Period) {
        // A dot ends the part, as long as something was typed into it; the dot that follows
        // three digits has been taken by the move already.
        if (index < 3 && !m_parts[index]->text().isEmpty() && !justMovedHere) {
            m_parts[index + 1]->setFocus();
            m_parts[index + 1]->selectAll();
        }
        return true;
    }
    if (key->key() == Qt::Key_Backspace && index > 0 && m_parts[index]->cursorPosition() == 0 &&
        !m_parts[index]->hasSelectedText()) {
        m_parts[index - 1]->setFocus();
        m_parts[index - 1]->end(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
