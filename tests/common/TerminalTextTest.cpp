#include "common/TerminalText.h"

#include <gtest/gtest.h>

namespace {

// What a field of a bindings file or a name a device reports looks like on a terminal.
TEST(TerminalText, ControlCharactersAreWrittenOutAndPrintableTextIsKept) {
    const struct {
        QString text;
        const char* shown; // UTF-8
    } cases[] = {
        {QString(), ""},
        {QStringLiteral("00-1A-2B-3C-4D-5E, plc \"north\" 50%"),
         "00-1A-2B-3C-4D-5E, plc \"north\" 50%"},
        {QStringLiteral("\x1b[2J\x1b[Hfake"), "\\x1B[2J\\x1B[Hfake"}, // clear screen, cursor home
        {QStringLiteral("\x1b]0;title\x07"), "\\x1B]0;title\\x07"},   // window title, BEL
        {QStringLiteral("ok\rFAILED\nnext\tcol"), "ok\\x0DFAILED\\x0Anext\\x09col"},
        {QString(QChar(0)) + QStringLiteral("a\x7f"), "\\x00a\\x7F"},
        {QString(QChar(0x9B)) + QStringLiteral("31m"), "\\x9B31m"}, // the C1 form of ESC [
        {QString(QChar(0x85)), "\\x85"},                            // C1 next line
        {QStringLiteral("Füllstand 温度 € ±"), "Füllstand 温度 € ±"},
        {QString::fromUtf8("pump \xF0\x9F\x92\xA7 ok"), "pump \xF0\x9F\x92\xA7 ok"}, // a pair
        // A family emoji: its joiners stay.
        {QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"),
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"},
        // Text that reads backwards on screen, a line separator, a byte order mark.
        {QString::fromUtf8("abc\xE2\x80\xAE"
                           "fed"),
         "abc\\u{202E}fed"},
        {QString::fromUtf8("a\xE2\x80\xA8"
                           "b\xE2\x81\xA6"
                           "c"),
         "a\\u{2028}b\\u{2066}c"},
        {QString(QChar(0xFEFF)) + QStringLiteral("mac"), "\\u{FEFF}mac"},
        // A lone half of a pair, first or last.
        {QString(QChar(0xD83D)) + QStringLiteral("x"), "\\u{D83D}x"},
        {QStringLiteral("x") + QChar(0xDCA7), "x\\u{DCA7}"},
        {QStringLiteral("C:\\plans\\x1B.csv"), "C:\\plans\\x1B.csv"}, // a backslash stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(terminaltext::Escaped(c.text).toStdString(), c.shown);
    }
}

} // namespace
