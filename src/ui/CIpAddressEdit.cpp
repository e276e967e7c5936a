#include "CIpAddressEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

namespace {

// Up to three digits with a value of at most 255; anything else is refused as typed.
class OctetValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        if (input.isEmpty())
            return Acceptable;
        if (input.size() > 3)
            return Invalid;
        for (QChar c : input)
            if (!c.isDigit() || c.unicode() > u'9')
                return Invalid;
        return input.toInt() <= 255 ? Acceptable : Invalid;
    }
};

} // namespace

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QWidget(parent) {
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    auto* validator = new OctetValidator(this);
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
        connect(part, &QLineEdit::textChanged, this, &CIpAddressEdit::textChanged);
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

void CIpAddressEdit::clear() {
    for (QLineEdit* part : m_parts)
        part->clear();
}

void CIpAddressEdit::OnPartEdited(int index) {
    if (index < 3 && m_parts[index]->text().size() == 3) {
        m_parts[index + 1]->setFocus();
        m_parts[index + 1]->selectAll();
    }
}

bool CIpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    for (int i = 0; i < 4; ++i) {
        if (watched != m_parts[i])
            continue;
        if ((key->text() == QLatin1String(".") || key->key() == Qt::Key_Period)) {
            // A dot ends the part, as long as something was typed into it.
            if (i < 3 && !m_parts[i]->text().isEmpty()) {
                m_parts[i + 1]->setFocus();
                m_parts[i + 1]->selectAll();
            }
            return true;
        }
        if (key->key() == Qt::Key_Backspace && i > 0 && m_parts[i]->cursorPosition() == 0 &&
            !m_parts[i]->hasSelectedText()) {
            m_parts[i - 1]->setFocus();
            m_parts[i - 1]->end(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
