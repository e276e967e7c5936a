/*
 * Cuts chosen sections out of a Markdown text by scanning its lines. Sections splits the text
 * once, then SectionLines walks the lines from the top for each title, so the output follows the
 * order of the titles and not that of the text.
 */
#include "OperatorManual.h"

#include <QRegularExpression>

namespace operatormanual {

QStringList SectionTitles() {
    return {QStringLiteral("Using it"),
            QStringLiteral("Bindings files, and serving without a window")};
}

namespace {

// The section's lines, from its heading up to the next heading of its level or above (a
// fenced block's lines are never headings).
QStringList SectionLines(const QStringList& lines, const QString& title) {
    const QString heading = QStringLiteral("## ") + title;
    QStringList section;
    bool inside = false;
    bool fenced = false;
    for (const QString& line : lines) {
        const bool fence = line.startsWith(QLatin1String("```"));
        // Without the fence state, a shell comment such as "# build" inside a fenced block would
        // end the section early. "### " matches neither prefix, since its third character is not a
        // space, so subsections stay in.
        const bool topHeading = !fenced && (line.startsWith(QLatin1String("# ")) ||
                                            line.startsWith(QLatin1String("## ")));
        if (topHeading) {
            if (inside)
                break;
            inside = line.trimmed() == heading;
        }
        if (fence)
            fenced = !fenced;
        if (inside)
            section << line;
    }
    return section;
}

bool IsPictureOrComment(const QString& line) {
    static const QRegularExpression picture(QStringLiteral("^\\s*!\\[[^\\]]*\\]\\([^)]*\\)\\s*$"));
    static const QRegularExpression comment(QStringLiteral("^\\s*<!--.*-->\\s*$"));
    return picture.match(line).hasMatch() || comment.match(line).hasMatch();
}

} // namespace

QString Sections(const QString& markdown, const QStringList& titles) {
    QString text = markdown;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList chosen;
    for (const QString& title : titles) {
        const QStringList section = SectionLines(lines, title);
        if (section.isEmpty())
            continue;
        for (const QString& line : section)
            if (!IsPictureOrComment(line))
                chosen << line;
        // The empty string becomes a blank line after the section, which keeps its last line apart
        // from the next heading.
        chosen << QString();
    }
    return chosen.join(QLatin1Char('\n'));
}

} // namespace operatormanual
