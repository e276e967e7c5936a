#pragma once

#include <QString>
#include <QStringList>

// The manual the program shows is cut from its README, so that the two never disagree.
namespace operatormanual {

// The README's sections an operator needs at the window, in the order shown.
QStringList SectionTitles();

// The "## " sections of markdown whose titles are listed, each with its subsections, in the
// order of titles; a title the text lacks is left out. Pictures and HTML comments go: the
// pictures live beside the README, not in the program.
QString Sections(const QString& markdown, const QStringList& titles);

} // namespace operatormanual
