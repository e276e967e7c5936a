#include "TerminalText.h"

#include <QChar>

#include <algorithm>

namespace {

bool mustEscape(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Surrogate: // only a lone one comes here: a pair is read as one
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Other_Format:
        // The zero-width joiner and non-joiner shape scripts and emoji; the others only
        // hide or reorder what is shown.
        return c != 0x200C && c != 0x200D;
    default:
        return false;
    }
}

void appendEscape(QString& out, char32_t c) {
    const QString digits = QString::number(uint(c), 16).toUpper();
    if (c <= 0xFF)
        out += QStringLiteral("\\x") + digits.rightJustified(2, QLatin1Char('0'));
    else
        out +=
            QStringLiteral("\\u{") + digits.rightJustified(4, QLatin1Char('0')) + QLatin1Char('}');
}

} // namespace

namespace terminaltext {

QString Escaped(QStringView text) {
    // Most text is printable ASCII throughout, and is handed back as it is.
    const auto plain = [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; };
    const qsizetype first = std::find_if_not(text.begin(), text.end(), plain) - text.begin();
    if (first == text.size())
        return text.toString();
    QString out = text.first(first).toString();
    out.reserve(text.size() + 8);
    for (qsizetype i = first; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (mustEscape(c))
            appendEscape(out, c);
        else
            out += text.sliced(i, width);
        i += width - 1;
    }
    return out;
}

} // namespace terminaltext
