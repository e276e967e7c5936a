/*
 * Checks operatormanual::Sections against one small README held in a string, comparing the
 * returned Markdown exactly, line ends included. Each table row pairs a document and a list of
 * titles with the text that must come back. Several rows share the same expected strings, so an
 * edit to the README has to be carried into them too.
 */
#include "core/OperatorManual.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// A README in small: sections around the chosen ones, subsections, a fenced block with a line
// that looks like a heading, a picture and a comment.
const QString kReadme = QStringLiteral("# Tarnwick\n"
                                       "Intro.\n"
                                       "## Installing\n"
                                       "apt install\n"
                                       "## Using it\n"
                                       "- the lists\n"
                                       "![The windows](docs/windows.png)\n"
                                       "### Keys\n"
                                       "F1 opens help.\n"
                                       "```\n"
                                       "## not a heading inside a block\n"
                                       "```\n"
                                       "## Serving\n"
                                       "<!-- man tarnwick 1 -->\n"
                                       "### SYNOPSIS\n"
                                       "tarnwick --headless\n"
                                       "## Layout\n"
                                       "src/\n");

TEST(OperatorManualTest, TakesTheChosenSectionsWithTheirSubsections) {
    struct Case {
        const char* what;
        QString markdown;
        QStringList titles;
        // Empty when no title matches. The Layout row expects one more line end than the README
        // has there, unlike sections cut off by a following heading.
        QString expected;
    };
    // The deeper ### heading doesn't end the section, nor does the ## line between the fences; the
    // picture's line goes whole, leaving no gap.
    const QString usingIt = QStringLiteral("## Using it\n"
                                           "- the lists\n"
                                           "### Keys\n"
                                           "F1 opens help.\n"
                                           "```\n"
                                           "## not a heading inside a block\n"
                                           "```\n");
    // Also expected for {"Missing", "Serving"}: an absent title must not leave a separating empty
    // line in front.
    const QString serving = QStringLiteral("## Serving\n"
                                           "### SYNOPSIS\n"
                                           "tarnwick --headless\n");
    // Compared with the same LF text as the plain README, so carriage returns must not reach the
    // result.
    QString crlf = kReadme;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // Sections are joined by an empty line.
    const Case cases[] = {
        {"one section, up to the next of its level; no picture", kReadme, {"Using it"}, usingIt},
        {"in the order asked, not the file's; no comment",
         kReadme,
         {"Serving", "Using it"},
         serving + "\n" + usingIt},
        {"a title the file lacks is left out", kReadme, {"Missing", "Serving"}, serving},
        {"a title is a whole heading, not its beginning", kReadme, {"Using"}, ""},
        {"CRLF lines", crlf, {"Serving"}, serving},
        {"the last section runs to the end", kReadme, {"Layout"}, "## Layout\nsrc/\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(operatormanual::Sections(c.markdown, c.titles), c.expected) << c.what;
}

} // namespace
