#pragma once

#include <QString>
#include <QStringView>

// Text from outside the program (a bindings file, a device, a file name) as it may be
// printed to a terminal or a log. A field of a spreadsheet or a name a device reports can
// hold control characters: an escape sequence clears the screen or moves the cursor, a
// carriage return overwrites the line before it and a line feed fakes a line of its own.
namespace terminaltext {

// text with every control character written out: C0 and C1 controls and DEL as \xNN, line
// and paragraph separators, the invisible format characters (bidirectional overrides, the
// byte order mark) and lone surrogates as \u{NNNN}. Printable text of any script stays as it
// is, and so do the joiners that emoji need.
QString Escaped(QStringView text);

} // namespace terminaltext
