/*
 * Presses the main window's import and export buttons and compares what results: report texts,
 * table rows, the bytes of written files and the status line. The fixture tests put a path in the
 * chooser before a click, since the window asks for it while handling that click, and then read
 * the message sink, the model or the file. The sink and the model are shared by all clicks of one
 * test, so the expected lists and counts build up from click to click. The two tests outside the
 * fixture open real message boxes and examine them from a callback set up before the box is shown.
 */
#include "core/BindingCheck.h"
#include "support/BindingRuleCases.h"
#include "support/FakeHostNetwork.h"
#include "support/QtPrinters.h"
#include "support/RecordingMessageSink.h"
#include "support/TableRows.h"
#include "support/WindowWatcher.h"
#include "ui/CFileChooser.h"
#include "ui/CQtMessageSink.h"
#include "ui/CTarnwickDlg.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// Import... and Export... in the main window, with a file chooser that answers with a
// prepared path and a message sink that keeps the texts.
namespace {

// Gives the same path for opening and saving, so a test sets it anew before a click that needs
// another file. An empty path plays the cancelled dialog.
struct PreparedChooser : CFileChooser {
    QString OpenFileName(QWidget*, const QString& caption) override {
        captions << caption;
        return path;
    }
    QString SaveFileName(QWidget*, const QString& caption) override {
        captions << caption;
        return path;
    }
    QString path;
    QStringList captions;
};

class ImportExportWindowTest : public ::testing::Test {
protected:
    // The adapter is put into the host before OnInitDialog runs, and the chooser is installed
    // before the first click. A failed ASSERT here keeps the test body from running, so no test
    // clicks in a window that was never exposed.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        host.adapters = {FakeHostNetwork::adapter("eth0", 2, "10.0.0.2", "255.0.0.0")};
        ASSERT_TRUE(window.OnInitDialog());
        window.SetFileChooser(&chooser);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The ASSERT leaves this helper and not the calling test: with a wrong button name the test
    // goes on, and its later expectations fail as well.
    void click(const char* name) {
        auto* b = window.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The marker tells a file that cannot be opened from an empty one. The file is opened without
    // text mode, so the \r\n line ends are compared byte for byte.
    QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    // The order of these members matters: the window is built last from the model and the sink and
    // is destroyed first, so what it refers to, the chooser included, outlives it.
    QTemporaryDir dir;
    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingMessageSink messages;
    PreparedChooser chooser;
    CTarnwickDlg window{model, messages, UdpEndpoints::Loopback()};
};

TEST_F(ImportExportWindowTest, ImportShowsOneSummaryAndExportWritesTheTableBack) {
    tablerows::Append(model.setupList(), {"02-54-57-00-00-01", "10.0.0.5", "255.0.0.0", "0.0.0.0"},
                      "4046586826");
    chooser.path = dir.filePath("plan.csv");
    {
        // The block closes the file, and so flushes it, before the click makes the window read it.
        QFile f(chooser.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mac,ip,mask,gateway\n"
                "02:54:57:00:00:02,10.0.0.6,255.0.0.0,\n"
                "02:54:57:00:00:03,10.0.0.5,255.0.0.0,\n");
    }
    click("importSetupList");
    EXPECT_EQ(chooser.captions, QStringList{"Import Bindings"});
    // The summary names how many were refused; the lines themselves go into the report's
    // scrolling details area, and the icon is the warning one.
    EXPECT_EQ(messages.texts, QStringList{"1 binding imported from plan.csv.\r\n1 row refused:"});
    EXPECT_EQ(messages.details,
              QStringList{"line 3: IP 10.0.0.5 already bound to 02-54-57-00-00-01"});
    EXPECT_EQ(messages.warnings, QList<bool>{true});
    EXPECT_EQ(messages.captions, QStringList{"Tarnwick"});
    EXPECT_EQ(messages.owners, QList<QWidget*>{&window});
    // One row was there and one came in; the refused row leaves the table as it was.
    EXPECT_EQ(model.setupList().count(), 2);

    chooser.path = dir.filePath("out.csv");
    click("exportSetupList");
    EXPECT_EQ(read(chooser.path), "mac,ip,mask,gateway,transaction_id\r\n"
                                  "02-54-57-00-00-01,10.0.0.5,255.0.0.0,0.0.0.0,4046586826\r\n"
                                  "02-54-57-00-00-02,10.0.0.6,255.0.0.0,0.0.0.0,4046586826\r\n");
    EXPECT_EQ(messages.texts.size(), 1) << "a successful export says nothing";
}

TEST_F(ImportExportWindowTest, AnImportWithNothingRefusedIsAnInformation) {
    chooser.path = dir.filePath("plan.csv");
    {
        QFile f(chooser.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mac,ip,mask,gateway\n02:54:57:00:00:02,10.0.0.6,255.0.0.0,\n");
    }
    click("importSetupList");
    EXPECT_EQ(messages.texts, QStringList{"1 binding imported from plan.csv."});
    // A list of one empty string, not an empty list: the report was made once and had no details.
    EXPECT_EQ(messages.details, QStringList{""});
    EXPECT_EQ(messages.warnings, QList<bool>{false});
}

// The window's import takes the rows the binding rule doubts, as the table shows them to the
// operator anyway, and its report names each, line and findings, with the warning icon.
TEST_F(ImportExportWindowTest, AnImportTakesDoubtedRowsAndNamesThem) {
    chooser.path = dir.filePath("plan.csv");
    {
        QFile f(chooser.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bindingrule::file());
    }
    const std::vector<bindingrule::Case> cases = bindingrule::cases();
    // The heading is the first entry, so the number of doubted rows is details.size() - 1, as used
    // in the summary check below. Cases without findings add no line.
    QStringList details{"Taken with a doubt:"};
    for (int i = 0; i < int(cases.size()); ++i)
        if (!cases[i].findings.isEmpty())
            details << QStringLiteral("line %1: %2")
                           .arg(bindingrule::lineOf(i))
                           .arg(bindingcheck::FindingsReason(cases[i].findings));
    click("importSetupList");
    // Fatal, because the checks below index texts[0].
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].startsWith(
        QStringLiteral("%1 bindings imported from plan.csv.").arg(cases.size())))
        << messages.texts[0].toStdString();
    EXPECT_TRUE(messages.texts[0].contains(
        QStringLiteral("\r\n%1 rows taken with a doubt:").arg(details.size() - 1)))
        << messages.texts[0].toStdString();
    // The sink gets all details as one string with \r\n between the lines, so the expected list
    // has a single entry.
    EXPECT_EQ(messages.details, QStringList{details.join("\r\n")});
    EXPECT_EQ(messages.warnings, QList<bool>{true});
    EXPECT_EQ(model.setupList().count(), int(cases.size()));
}

// A file of many broken lines: the report counts them all and lists the first thousand, then
// says how many more there were.
TEST_F(ImportExportWindowTest, ReportOfManyRefusedLinesListsTheFirstThousand) {
    chooser.path = dir.filePath("plan.csv");
    {
        QFile f(chooser.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mac,ip,mask,gateway\n");
        for (int i = 0; i < 1005; ++i)
            f.write("x\n");
    }
    click("importSetupList");
    EXPECT_EQ(messages.texts, QStringList{"0 bindings imported from plan.csv.\r\n"
                                          "1005 rows refused:"});
    ASSERT_EQ(messages.details.size(), 1);
    const QStringList lines = messages.details[0].split("\r\n");
    // A thousand listed rows and the closing line. Fatal, since the indexes below reach 1000.
    ASSERT_EQ(lines.size(), 1001);
    EXPECT_EQ(lines[0], "line 2: 1 fields where the header has 4");
    EXPECT_EQ(lines[999], "line 1001: 1 fields where the header has 4");
    EXPECT_EQ(lines[1000], "... and 5 more.");
    EXPECT_EQ(messages.warnings, QList<bool>{true});
}

// However many lines were refused, the report keeps its OK button on a small screen: the
// lines scroll in a details area of a fixed height.
TEST(ReportBox, ManyRefusedLinesScrollInsideABoxThatFitsTheScreen) {
    QStringList lines;
    for (int i = 2; i < 52; ++i)
        lines << QString("line %1: IP 10.0.0.5 already bound to 02-54-57-00-00-01").arg(i);
    int height = 0;
    bool scrolls = false;
    bool hasOk = false;
    // Has to be set up before Report, since the box is measured and closed while Report runs. The
    // results go into the locals above, whose starting values fail the checks if no window was
    // seen.
    whenWindowOpens([&](QWidget* w) {
        height = w->sizeHint().height();
        // A maximum above zero means that the text is longer than the visible part of the area.
        if (auto* area = w->findChild<QPlainTextEdit*>("details"))
            scrolls = area->verticalScrollBar()->maximum() > 0;
        // Button texts can carry an & that marks the shortcut letter, so it is removed before
        // comparing.
        for (auto* b : w->findChildren<QPushButton*>())
            hasOk = hasOk || b->text().remove('&') == "OK";
        w->close();
    });
    CQtMessageSink sink;
    sink.Report(nullptr, "Tarnwick",
                "0 bindings imported from plan.csv.\r\n50 rows refused:", lines.join("\r\n"), true);
    EXPECT_GT(height, 0);
    EXPECT_LT(height, 600);
    EXPECT_TRUE(scrolls);
    EXPECT_TRUE(hasOk);
}

// A device's product name or a file's cell can look like markup: every box shows the text as
// it came, tags and all.
TEST(MessageBoxes, TextThatLooksLikeMarkupIsShownAsItIs) {
    const QString text = "Cannot connect to device.\r\n10.90.0.20 answered EtherNet/IP but is "
                         "not a supported adapter (vendor 1, \"<h1>x</h1>\")";
    CQtMessageSink sink;
    for (const bool question : {false, true}) {
        QStringList shown;
        whenWindowOpens([&](QWidget* w) {
            // A QLabel left at its default format guesses from the text whether it is markup.
            // Plain text therefore has to be set explicitly, and any other format is noted as a
            // failure even if the text itself is unchanged.
            for (auto* l : w->findChildren<QLabel*>())
                if (l->text().contains("vendor 1"))
                    shown << (l->textFormat() == Qt::PlainText ? l->text() : "<rich text>");
            w->close();
        });
        if (question)
            sink.Question(nullptr, "Tarnwick", text);
        else
            sink.Warning(nullptr, "Tarnwick", text);
        // Exactly one label may hold the text, with its \r\n turned into \n. The copy is needed
        // because replace changes the string it is called on.
        EXPECT_EQ(shown, QStringList({QString(text).replace("\r\n", "\n")})) << question;
    }
}

TEST_F(ImportExportWindowTest, CancelledChooserDoesNothingAndAFailedExportSaysWhy) {
    chooser.path.clear();
    click("importSetupList");
    click("exportSetupList");
    click("exportRequestHistory");
    EXPECT_TRUE(messages.texts.isEmpty());

    // A folder that is a plain file cannot take the export.
    const QString notAFolder = dir.filePath("file");
    // Opening for writing creates the empty file, and the temporary object closes it at the end of
    // the statement.
    QFile(notAFolder).open(QIODevice::WriteOnly);
    chooser.path = notAFolder + "/out.csv";
    click("exportSetupList");
    click("exportRequestHistory");
    ASSERT_EQ(messages.texts.size(), 2);
    EXPECT_TRUE(messages.texts[0].startsWith("The setup list was not exported to " + chooser.path +
                                             ":\r\n"))
        << messages.texts[0].toStdString();
    EXPECT_TRUE(messages.texts[1].startsWith("The request history was not exported to "));
    // The reason's wording depends on the system, so the test asks only that something follows the
    // prefix.
    EXPECT_GT(messages.texts[0].size(),
              ("The setup list was not exported to " + chooser.path + ":\r\n").size())
        << "the system's reason follows";
}

TEST_F(ImportExportWindowTest, RequestHistoryExportHasTheHeardRequests) {
    // The transaction ID is above 2147483647, the largest signed 32-bit value; treated as signed
    // it would be exported as -248380470.
    model.requestHistory().AppendRequestRow(
        {CRequestHistoryModel::ImageMakerDevice, "10:00:00", tablerows::Mac("02-54-57-00-00-01"),
         tablerows::Ip("10.0.0.5"), 4046586826u, 0, "DISCOVER", "OFFER"});
    chooser.path = dir.filePath("history.csv");
    click("exportRequestHistory");
    EXPECT_EQ(read(chooser.path),
              "time,mac,ip,transaction_id,maker,message,answer\r\n"
              "10:00:00,02-54-57-00-00-01,10.0.0.5,4046586826,yes,DISCOVER,OFFER\r\n");
}

// A file written or read says so in the status line: how many rows, and the whole path of
// the file. A failed export notes nothing there.
TEST_F(ImportExportWindowTest, ExportAndImportSayWhereAndHowMany) {
    tablerows::Append(model.setupList(), {"02-54-57-00-00-01", "10.0.0.5", "255.0.0.0", "0.0.0.0"},
                      "1");
    tablerows::Append(model.setupList(), {"02-54-57-00-00-02", "10.0.0.6", "255.0.0.0", "0.0.0.0"},
                      "1");
    model.requestHistory().AppendRequestRow({CRequestHistoryModel::ImageMakerDevice, "10:00:00",
                                             tablerows::Mac("02-54-57-00-00-01"), std::nullopt, 1});
    const QString plan = dir.filePath("plan.csv");
    {
        QFile f(plan);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mac,ip,mask,gateway\n02:54:57:00:00:03,10.0.0.7,255.0.0.0,\n");
    }
    const QString notAFolder = dir.filePath("file");
    QFile(notAFolder).open(QIODevice::WriteOnly);
    struct Case {
        const char* button;
        QString path;
        QString note; // empty: no note at all
    };
    // The order counts: both exports run before the import adds a third binding, so the first note
    // says 2. The single request and the single imported binding check the singular wording.
    const Case cases[] = {
        {"exportSetupList", dir.filePath("table.csv"),
         "Exported 2 bindings to " + dir.filePath("table.csv")},
        {"exportRequestHistory", dir.filePath("heard.csv"),
         "Exported 1 request to " + dir.filePath("heard.csv")},
        {"importSetupList", plan, "Imported 1 binding from " + plan},
        {"exportSetupList", notAFolder + "/out.csv", ""},
    };
    for (const Case& c : cases) {
        // Replaces the note of the previous case, so an old text cannot satisfy a check, and gives
        // the failed export something that must still be there afterwards.
        window.ShowStatusNote(QStringLiteral("before"));
        chooser.path = c.path;
        click(c.button);
        const QString status = window.StatusText();
        if (c.note.isEmpty()) {
            EXPECT_TRUE(status.contains("before")) << status.toStdString();
            EXPECT_FALSE(status.contains("Exported")) << status.toStdString();
        } else {
            EXPECT_TRUE(status.contains(c.note)) << c.button << ": " << status.toStdString();
        }
    }
}

} // namespace
