#pragma once

#include <QStringView>

// Hands the first count parts of text, split at separator, to read(index, part). Parts past
// count are not looked at; a text with fewer parts hands over fewer.
template <typename Read>
void ForEachPart(QStringView text, char16_t separator, int count, Read read) {
    qsizetype start = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = text.indexOf(separator, start);
        const qsizetype end = at < 0 ? text.size() : at;
        read(i, text.sliced(start, end - start));
        if (at < 0)
            return;
        start = at + 1;
    }
}
