/*
 * Checks how device bindings travel between CSV text and the table model, in both directions. CSV
 * bytes go through the record reader first, then through an import that adds rows to the table and
 * collects refusals and doubts, and finally through the exports that write tables out again. The
 * import and export tests share a fixture that owns a model, a sender that records what would be
 * sent, and a temporary folder; they fill the table, run one import or export, and compare rows
 * and messages as text. One test instead opens a real UDP socket and runs an event loop, to show
 * that the server answers while a file is being read.
 */
#include "core/BindingCheck.h"
#include "core/CBindingsImport.h"
#include "core/CCsvReader.h"
#include "core/CTableExport.h"
#include "core/CTarnwickModel.h"
#include "support/BindingRuleCases.h"
#include "support/FakeHostNetwork.h"
#include "support/NetNamespace.h"
#include "support/QtPrinters.h"
#include "support/RecordingSender.h"
#include "support/TableRows.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// ---- the CSV reader ----

struct ReadRecord {
    // Counted from 1 over the lines of the data, so comments, blank lines and line breaks inside
    // quotes count too. It is the line on which the record starts.
    int line;
    QStringList fields;
    CCsvReader::Problem problem;
    // Lets whole vectors of records be compared in one EXPECT_EQ; PrintTo below makes a mismatch
    // readable.
    bool operator==(const ReadRecord&) const = default;
};

// A broken record does not end the loop: Next returns it with its problem set and false comes only
// when the data is used up. One Record is reused for the calls, so its fields are copied out
// before the next one.
std::vector<ReadRecord> readAll(const QByteArray& data) {
    std::vector<ReadRecord> records;
    CCsvReader reader(data);
    CCsvReader::Record r;
    while (reader.Next(r))
        records.push_back({r.m_nLine, r.m_fields, r.m_problem});
    return records;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadRecord.
void PrintTo(const ReadRecord& r, std::ostream* os) {
    *os << "{line " << r.line << ", [" << r.fields.join("|").toStdString() << "], problem "
        << int(r.problem) << "}";
}

using P = CCsvReader::Problem;

TEST(CsvReaderTest, QuotingLineEndsCommentsAndByteOrderMark) {
    // Mixes the three line ends CRLF, LF and a lone CR in one input, and ends with a record of a
    // single comma that has no line end.
    const QByteArray data = "\xEF\xBB\xBFmac,ip\r\n"
                            "# a comment, with \"quotes\"\r\n"
                            "\r\n"
                            "\"a,b\",\"say \"\"hi\"\"\"\n"
                            "\"two\nlines\",x\r"
                            "last,\r\n"
                            ",";
    const std::vector<ReadRecord> expected = {
        {1, {"mac", "ip"}, P::None},
        {4, {"a,b", "say \"hi\""}, P::None},
        {5, {"two\nlines", "x"}, P::None},
        {7, {"last", ""}, P::None},
        {8, {"", ""}, P::None},
    };
    EXPECT_EQ(readAll(data), expected);
}

TEST(CsvReaderTest, BrokenRecordsAreNamedAndReadingGoesOnAtTheNextLine) {
    // At 1 MB this is far past the record bound; the reader has to skip to the line's end and
    // still number the next record 5 + 1.
    const QByteArray longLine(1024 * 1024, 'x');
    QByteArray data = "a,b\n"
                      "x\"y,z\n"    // quote inside an unquoted field
                      "\"ab\"c,d\n" // text after the closing quote
                      "p,q\n";
    data += longLine + ",1\n";
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 3 letters, the zero, 3 letters, a comma, a digit and the line end make 10.
    data += QByteArray("bin\0ary,2\n", 10);
    data += "r,s\n\"never closed,t\n";
    // A record with a problem carries no fields, not even those that were read before the fault.
    const std::vector<ReadRecord> expected = {
        {1, {"a", "b"}, P::None}, {2, {}, P::BadQuoting}, {3, {}, P::BadQuoting},
        {4, {"p", "q"}, P::None}, {5, {}, P::TooLong},    {6, {}, P::Binary},
        {7, {"r", "s"}, P::None}, {8, {}, P::BadQuoting},
    };
    EXPECT_EQ(readAll(data), expected);
}

// A record may be 4,096 bytes long, without its line end, however its bytes are made up;
// one byte more is too long, and reading goes on at the next line.
TEST(CsvReaderTest, RecordBoundIsExactlyFourKilobytes) {
    const qsizetype n = CCsvReader::kMaxRecordBytes;
    const QByteArray x(n, 'x');
    // Quotes and commas count towards the bound as they stand in the file. The quoted field, for
    // example, has n - 2 letters and 2 quotes, which is exactly n bytes, though its value is
    // shorter.
    const struct {
        const char* name;
        QByteArray atBound;   // n bytes
        QByteArray overBound; // n + 1 bytes
    } cases[] = {
        {"one field", x, x + "x"},
        {"two fields", x.left(n - 2) + ",y", x.left(n - 1) + ",y"},
        {"quoted field", '"' + x.left(n - 2) + '"', '"' + x.left(n - 1) + '"'},
        {"ends in a comma", x.left(n - 1) + ",", x + ","},
        {"comma after a quoted field", '"' + x.left(n - 3) + "\",", '"' + x.left(n - 2) + "\","},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the arithmetic of the cases themselves, so that a slip in a left() count cannot
        // move a case off the bound unnoticed.
        ASSERT_EQ(c.atBound.size(), n);
        ASSERT_EQ(c.overBound.size(), n + 1);
        // With CRLF the CR arrives as byte n + 1 of a record at the bound. It belongs to the line
        // end and must not make the record too long.
        for (const char* lineEnd : {"\n", "\r\n"}) {
            std::vector<ReadRecord> records = readAll(c.atBound + lineEnd + "next");
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].problem, P::None);
            // The record after it shows that reading resumed in the right place: a reader that
            // stopped inside the long line would return its remainder, or number this one wrongly.
            EXPECT_EQ(records[1], (ReadRecord{2, {"next"}, P::None}));

            records = readAll(c.overBound + lineEnd + "next");
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].problem, P::TooLong);
            EXPECT_EQ(records[1], (ReadRecord{2, {"next"}, P::None}));
        }
        // Without a line end the record is closed by the end of the data, and the same bound has
        // to hold on that path.
        EXPECT_EQ(readAll(c.atBound).front().problem, P::None) << "at the end of the data";
        EXPECT_EQ(readAll(c.overBound).front().problem, P::TooLong) << "at the end of the data";
    }
}

// ---- import into the table ----

class BindingsImportTest : public ::testing::Test {
protected:
    // The recording sender is set before a test touches the table, so that tests can assert that
    // an import sent nothing.
    void SetUp() override {
        model.SetSender(&sender);
        ASSERT_TRUE(dir.isValid());
    }
    // Appends to the table directly, without the import's checks, so a test can put in rows that
    // an import would question. The default transaction ID is the one an imported row gets when
    // its file gives none, which keeps the expected texts alike.
    void row(const QString& mac, const QString& ip, const QString& xid = "4046586826") {
        tablerows::Append(model.setupList(), {mac, ip, "255.255.255.0", "192.168.0.1"}, xid);
    }
    // Gives one text per row, starting with the row number, so a comparison covers order and
    // numbering as well as the values.
    QStringList table() {
        QStringList rows;
        const CSetupListModel& list = model.setupList();
        for (int i = 0; i < list.count(); ++i) {
            // The binding's own columns; the Status column is not the binding.
            const tablerows::Shown shown = tablerows::ShownRow(list, i);
            // ColStatus serves as the end of the range: the columns before it are kept, and it and
            // what follows are left out.
            rows
                << QStringList(shown.begin(), shown.begin() + CSetupListModel::ColStatus).join(' ');
        }
        return rows;
    }
    CBindingsImport::Outcome import(const QByteArray& data) {
        return CBindingsImport(model.setupList()).ImportBytes(data);
    }
    // The QFile closes when the function returns, so the content is written out before the path is
    // used. Opening for writing truncates, so the same name can be used again for the next case.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    QString file(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // Stands before the model, which is given its address: members are built in this order and
    // destroyed in reverse, so the host outlives the model.
    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingSender sender;
    QTemporaryDir dir;
};

TEST_F(BindingsImportTest, AddsRowsInFileOrderInTheTableFormAndSendsNothing) {
    row("00-00-00-00-00-01", "192.168.0.10");
    // The two rows use other MAC forms than the table, with colons and without separators. Blanks
    // around a field are dropped, and leading zeros are decimal: 000.021 becomes 0.21. An empty
    // gateway is stored as 0.0.0.0.
    const auto outcome = import("mac,ip,mask,gateway\r\n"
                                "00:1a:2b:3c:4d:5e,192.168.0.20,255.255.255.0,192.168.0.1\r\n"
                                "001A2B3C4D5F, 192.168.000.021 ,255.255.0.0,\r\n");
    ASSERT_TRUE(outcome.m_bRead);
    EXPECT_EQ(outcome.m_nAdded, 2);
    EXPECT_TRUE(outcome.m_refused.empty());
    EXPECT_EQ(table(), QStringList({
                           "1 00-00-00-00-00-01 192.168.0.10 255.255.255.0 192.168.0.1 4046586826",
                           "2 00-1A-2B-3C-4D-5E 192.168.0.20 255.255.255.0 192.168.0.1 4046586826",
                           "3 00-1A-2B-3C-4D-5F 192.168.0.21 255.255.0.0 0.0.0.0 4046586826",
                       }));
    EXPECT_TRUE(sender.sent.empty()) << "an import sends nothing";
    EXPECT_EQ(outcome.SummaryText("plan.csv"), "2 bindings imported from plan.csv.");
}

struct RefusalCase {
    const char* name;
    QByteArray rows;     // after the header; line 2 onwards
    const char* refusal; // the summary's line for the one refused row
};

// The table holds 00-00-00-00-00-01 -> 192.168.0.10 before each case. Every case's last row
// is the one refused, on the line given in the refusal text.
TEST_F(BindingsImportTest, RefusalRulesRowByRow) {
    const RefusalCase cases[] = {
        {"IP in the table", "00-1A-2B-3C-4D-5E,192.168.0.10,255.255.255.0,\n",
         "line 2: IP 192.168.0.10 already bound to 00-00-00-00-00-01"},
        {"MAC in the table, other form", "00:00:00:00:00:01,192.168.0.11,255.255.255.0,\n",
         "line 2: MAC 00-00-00-00-00-01 already bound to 192.168.0.10"},
        {"same binding in the table", "000000000001,192.168.0.10,255.255.255.0,\n",
         "line 2: 00-00-00-00-00-01 is already bound to 192.168.0.10"},
        {"IP of one row, MAC of another",
         "00-1A-2B-3C-4D-5E,192.168.0.20,0.0.0.0,0.0.0.0\n"
         "00-1A-2B-3C-4D-5E,192.168.0.10,0.0.0.0,0.0.0.0\n",
         "line 3: IP 192.168.0.10 already bound to 00-00-00-00-00-01; MAC 00-1A-2B-3C-4D-5E "
         "repeats line 2"},
        {"repeats an earlier row",
         "00-1A-2B-3C-4D-5E,192.168.0.20,0.0.0.0,0.0.0.0\n"
         "# between them\n"
         "00:1A:2B:3C:4D:5E,192.168.0.20,255.0.0.0,0.0.0.0\n",
         "line 4: repeats line 2"},
        {"IP of an earlier row",
         "00-1A-2B-3C-4D-5E,192.168.0.20,0.0.0.0,0.0.0.0\n"
         "00-1A-2B-3C-4D-5F,192.168.0.20,0.0.0.0,0.0.0.0\n",
         "line 3: IP 192.168.0.20 repeats line 2"},
        {"MAC in no known form", "00-1A-2B-3C-4D,192.168.0.20,,\n",
         "line 2: MAC \"00-1A-2B-3C-4D\" is in no known form"},
        {"IP in no known form", "00-1A-2B-3C-4D-5E,192.168.0.300,,\n",
         "line 2: IP \"192.168.0.300\" is not a dotted decimal address"},
        {"no IP", "00-1A-2B-3C-4D-5E,,,\n", "line 2: IP \"\" is not a dotted decimal address"},
        {"IP 0.0.0.0", "00-1A-2B-3C-4D-5E,0.0.0.0,,\n", "line 2: IP 0.0.0.0 cannot be handed out"},
        {"bad mask", "00-1A-2B-3C-4D-5E,192.168.0.20,255.255.255,\n",
         "line 2: subnet mask \"255.255.255\" is not a dotted decimal address"},
        {"bad gateway", "00-1A-2B-3C-4D-5E,192.168.0.20,,gw\n",
         "line 2: gateway \"gw\" is not a dotted decimal address"},
        {"missing column", "00-1A-2B-3C-4D-5E,192.168.0.20,255.0.0.0\n",
         "line 2: 3 fields where the header has 4"},
        {"extra column", "00-1A-2B-3C-4D-5E,192.168.0.20,255.0.0.0,,x\n",
         "line 2: 5 fields where the header has 4"},
        {"broken quoting", "\"00-1A-2B-3C-4D-5E\"x,192.168.0.20,,\n", "line 2: broken quoting"},
        {"binary", QByteArray("\x01\x00\x02,,,\n", 7), "line 2: not text"},
        {"quoted line break counts lines", "\"a\nb\",1.1.1.1,,\n",
         "line 2: MAC \"a\nb\" is in no known form"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows taken in the case before would clash with this one and change its refusal, so the
        // table starts again from the one known row.
        model.setupList().ClearSetupRows();
        row("00-00-00-00-00-01", "192.168.0.10");
        const auto outcome = import("mac,ip,mask,gateway\n" + c.rows);
        ASSERT_TRUE(outcome.m_bRead);
        ASSERT_EQ(outcome.m_refused.size(), 1u);
        EXPECT_EQ(outcome.RefusalLines().front(), QString::fromUtf8(c.refusal));
        // One row was there before, and the refused one must not have been added. In the two-row
        // cases the first row goes in, giving 1 + 1.
        EXPECT_EQ(model.setupList().count(), 1 + outcome.m_nAdded);
    }
    EXPECT_TRUE(sender.sent.empty());
}

// The binding rule's table as a file: taken, each doubted row is named with its line and the
// findings; refused (as the server without a window does), those rows stay out, said the
// same way, and the rest go in.
TEST_F(BindingsImportTest, RowsTheBindingRuleDoubtsAreTakenAndNamedOrRefused) {
    // The cases and the file come from the same source, and lineOf turns a case's index into its
    // line in that file. The reasons are built from the findings, so what is checked here is which
    // rows are named, on which line and in what order.
    const std::vector<bindingrule::Case> cases = bindingrule::cases();
    QStringList doubtLines;
    int clean = 0;
    for (int i = 0; i < int(cases.size()); ++i) {
        if (cases[i].findings.isEmpty())
            ++clean;
        else
            doubtLines << QStringLiteral("line %1: %2")
                              .arg(bindingrule::lineOf(i))
                              .arg(bindingcheck::FindingsReason(cases[i].findings));
    }
    // Without a doubted case the comparisons below would match empty lists and prove nothing.
    ASSERT_FALSE(doubtLines.isEmpty());

    // Doubtful rows are taken unless the import is told otherwise, so the whole file goes in and
    // the refusals stay empty.
    const auto taken = import(bindingrule::file());
    ASSERT_TRUE(taken.m_bRead);
    EXPECT_EQ(taken.m_nAdded, int(cases.size()));
    EXPECT_TRUE(taken.m_refused.empty());
    EXPECT_EQ(taken.DoubtLines(), doubtLines);
    EXPECT_EQ(
        taken.SummaryText("plan.csv"),
        QStringLiteral("%1 bindings imported from plan.csv.\r\n%2 rows taken with a doubt:\r\n")
                .arg(cases.size())
                .arg(doubtLines.size()) +
            doubtLines.join("\r\n"));

    // The second import reads the same file; with the first one's rows still there it would refuse
    // them as already bound, not for their doubts.
    model.setupList().ClearSetupRows();
    CBindingsImport refusing(model.setupList());
    refusing.SetDoubtfulRows(CBindingsImport::Doubts::Refuse);
    const auto refused = refusing.ImportBytes(bindingrule::file());
    ASSERT_TRUE(refused.m_bRead);
    EXPECT_EQ(refused.m_nAdded, clean);
    EXPECT_EQ(model.setupList().count(), clean);
    EXPECT_EQ(refused.RefusalLines(), doubtLines);
    // Doubt is the sole reason for a refusal here, so this count equals the number of refusal
    // lines, and nothing is left to list as taken with a doubt.
    EXPECT_EQ(refused.m_nRefusedForDoubt, doubtLines.size());
    EXPECT_TRUE(refused.m_doubtful.empty());
}

// A doubted row the table refuses is named once, for the refusal: it was not taken.
TEST_F(BindingsImportTest, ADoubtedRowTheTableRefusesIsNotNamedAsTaken) {
    row("00-00-00-00-00-01", "192.168.0.255");
    const auto outcome = import("mac,ip,mask,gateway\n"
                                "00-1A-2B-3C-4D-5E,192.168.0.255,255.255.255.0,\n"
                                "00-1A-2B-3C-4D-5F,10.0.0.0,255.0.0.0,\n");
    ASSERT_TRUE(outcome.m_bRead);
    EXPECT_EQ(outcome.m_nAdded, 1);
    EXPECT_EQ(outcome.RefusalLines(),
              QStringList{"line 2: IP 192.168.0.255 already bound to 00-00-00-00-00-01"});
    EXPECT_EQ(outcome.DoubtLines(),
              QStringList{"line 3: 10.0.0.0 is the network address of its network 10.0.0.0/8"});
}

TEST_F(BindingsImportTest, HeaderColumnsInAnyOrderAndCaseWithTransactionIdAndUnusedColumns) {
    // Header names are matched without regard to case, quotes or blanks around them. The comma in
    // "valve 1, left" sits in a quoted field of an unused column and must not shift the columns
    // after it. 4294967296 is one more than 32 bits can hold, while an empty ID takes the default.
    const auto outcome = import(" Name ,\"IP\",MAC,Gateway,Mask,Transaction_ID\n"
                                "\"valve 1, left\",10.0.0.5,02-54-57-00-00-01,10.0.0.1,255.0.0.0,"
                                "1144201745\n"
                                "valve 2,10.0.0.6,02-54-57-00-00-02,,,\n"
                                "valve 3,10.0.0.7,02-54-57-00-00-03,,,4294967296\n");
    ASSERT_TRUE(outcome.m_bRead);
    EXPECT_EQ(table(), QStringList({
                           "1 02-54-57-00-00-01 10.0.0.5 255.0.0.0 10.0.0.1 1144201745",
                           "2 02-54-57-00-00-02 10.0.0.6 0.0.0.0 0.0.0.0 4046586826",
                       }));
    // The parts come in a fixed order: rows added, columns not used, rows refused. The unused
    // column is named as the header spells it, without its blanks.
    EXPECT_EQ(outcome.SummaryText("p.csv"),
              "2 bindings imported from p.csv.\r\nColumns not used: Name.\r\n1 row refused:\r\n"
              "line 4: transaction ID \"4294967296\" is not a number from 0 to 4294967295");
}

TEST_F(BindingsImportTest, FilesThatCannotBeUsedAddNothingAndSayWhy) {
    row("00-00-00-00-00-01", "192.168.0.10");
    // The bytes are computed, so they are the same on each run. The largest product, 65535 * 7919,
    // still fits an int, and the remainder by 251 keeps the values from 0 to 250.
    QByteArray garbage(64 * 1024, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 251);
    // What these share is that no usable header was found, so not even a well-formed row below it
    // may go in. In the last case the names and commas take 20 bytes and the filler 4096 - 19,
    // which makes 4097, one over the bound.
    const struct {
        const char* name;
        QByteArray content;
        const char* error;
    } cases[] = {
        {"empty", "", "it holds no header line and no bindings"},
        {"comments only", "\xEF\xBB\xBF# plan\r\n\r\n", "it holds no header line and no bindings"},
        {"no header", "00-1A-2B-3C-4D-5E,192.168.0.20,,\n",
         "line 1 is not a header naming the columns mac, ip, mask and gateway"},
        {"missing columns", "mac,ip\n00-1A-2B-3C-4D-5E,192.168.0.20\n",
         "the header lacks the columns mask, gateway"},
        {"column twice", "mac,ip,mask,gateway,IP\n", "the header names the column ip twice"},
        // Its first byte is a lone CR, a blank line 1.
        {"binary garbage", garbage,
         "line 2 is not a header naming the columns mac, ip, mask and gateway"},
        {"header too long",
         "# plan\nmac,ip,mask,gateway," + QByteArray(CCsvReader::kMaxRecordBytes - 19, 'n') +
             "\n00-1A-2B-3C-4D-5E,192.168.0.20,,\n",
         "line 2 is not a header naming the columns mac, ip, mask and gateway\r\n"
         "header too long (more than 4096 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome =
            CBindingsImport(model.setupList()).ImportFile(file("f.csv", c.content));
        // A file that could not be used is told apart from a plan with no rows by this flag; the
        // count of added rows would be 0 in both.
        EXPECT_FALSE(outcome.m_bRead);
        EXPECT_EQ(outcome.m_strFileError.toStdString(), c.error);
        EXPECT_EQ(outcome.SummaryText("f.csv"),
                  QStringLiteral("Nothing imported from f.csv:\r\n%1.").arg(c.error));
        // The row that was there before remains: a failed import neither adds to the table nor
        // clears it.
        EXPECT_EQ(model.setupList().count(), 1);
    }
}

// Unlike an empty file, which is an error, a header with nothing below it counts as read.
TEST_F(BindingsImportTest, HeaderOnlyIsAnEmptyPlan) {
    const auto outcome = import("\xEF\xBB\xBFmac,ip,mask,gateway\r\n");
    EXPECT_TRUE(outcome.m_bRead);
    EXPECT_EQ(outcome.SummaryText("f.csv"), "0 bindings imported from f.csv.");
}

TEST_F(BindingsImportTest, HeaderOfTheLongestRecordIsAHeader) {
    // The counterpart of the header that is too long: the 20 bytes of names and commas and 4076 of
    // filler give exactly 4096. The filler is a fifth column, which is why the row below ends in
    // one more comma.
    const QByteArray header =
        "mac,ip,mask,gateway," + QByteArray(CCsvReader::kMaxRecordBytes - 20, 'n');
    ASSERT_EQ(header.size(), CCsvReader::kMaxRecordBytes);
    const auto outcome = import(header + "\r\n00-1A-2B-3C-4D-5E,192.168.0.20,,,\r\n");
    EXPECT_TRUE(outcome.m_bRead) << outcome.m_strFileError.toStdString();
    EXPECT_EQ(outcome.m_nAdded, 1);
}

TEST_F(BindingsImportTest, OversizedMissingAndEndlessFilesAreRefusedWhole) {
    // 100 MB, sparse: the import must refuse it by its size without reading it all.
    const QString big = file("big.csv", "mac,ip,mask,gateway\n");
    {
        // ReadWrite keeps the header already in the file, where WriteOnly would truncate it; so
        // the size is the reason for the refusal, not a missing header.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(100 * 1024 * 1024));
    }
    CBindingsImport import(model.setupList());
    auto outcome = import.ImportFile(big);
    EXPECT_FALSE(outcome.m_bRead);
    EXPECT_EQ(outcome.m_strFileError, "it is larger than 16 MB, more than any bindings file");

    // A device has no file size to go by, so the limit has to hold on the bytes actually read, or
    // the import would never end.
    outcome = import.ImportFile("/dev/zero"); // no end at all
    EXPECT_FALSE(outcome.m_bRead);
    EXPECT_EQ(outcome.m_strFileError, "it is larger than 16 MB, more than any bindings file");

    outcome = import.ImportFile(dir.filePath("absent.csv"));
    EXPECT_FALSE(outcome.m_bRead);
    // Only the start is compared; the reason inside the parentheses is left open.
    EXPECT_TRUE(outcome.m_strFileError.startsWith("the file cannot be read ("))
        << outcome.m_strFileError.toStdString();
    EXPECT_EQ(model.setupList().count(), 0);
}

TEST_F(BindingsImportTest, ManyRefusalsAreListedUpToTheBoundThenCounted) {
    QByteArray data = "mac,ip,mask,gateway\n";
    data += QByteArray(1024 * 1024, 'x') + "\n"; // a 1 MB line
    for (int i = 0; i < 60; ++i)
        data += "bad,1.1.1.1,,\n";
    data += "02-54-57-00-00-01,10.0.0.5,,\n";
    const auto outcome = import(data);
    EXPECT_EQ(outcome.m_nAdded, 1);
    ASSERT_EQ(outcome.m_refused.size(), 61u);
    EXPECT_EQ(outcome.RefusalLines().front(), "line 2: longer than 4096 bytes");
    const QString summary = outcome.SummaryText("f.csv", 40);
    EXPECT_TRUE(summary.startsWith("1 binding imported from f.csv.\r\n61 rows refused:\r\n"
                                   "line 2: longer than 4096 bytes\r\nline 3: MAC \"bad\""))
        << summary.toStdString();
    EXPECT_TRUE(summary.endsWith("line 41: MAC \"bad\" is in no known form\r\n... and 21 more."))
        << summary.toStdString();
}

// Past the first thousand refusals only a count is kept, so a file of millions of broken
// lines costs what reading it costs. The ones kept are the first in the file, of both kinds
// (rows that do not read, rows the table refuses), in line order.
TEST_F(BindingsImportTest, RefusalsPastTheFirstThousandAreOnlyCounted) {
    row("00-00-00-00-00-01", "192.168.0.10");
    QByteArray data = "mac,ip,mask,gateway\n";
    for (int i = 0; i < 750; ++i)
        data += "bad,1.1.1.1,,\n"
                "00-1A-2B-3C-4D-5E,192.168.0.10,,\n";
    data += "02-54-57-00-00-01,10.0.0.5,,\n";
    const auto outcome = import(data);
    EXPECT_EQ(outcome.m_nAdded, 1);
    ASSERT_EQ(outcome.m_refused.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(outcome.m_refused[i].m_nLine, i + 2);

    const QStringList lines = outcome.RefusalLines();
    ASSERT_EQ(lines.size(), 1001);
    EXPECT_EQ(lines[0], "line 2: MAC \"bad\" is in no known form");
    EXPECT_EQ(lines[1], "line 3: IP 192.168.0.10 already bound to 00-00-00-00-00-01");
    EXPECT_EQ(lines[999], "line 1001: IP 192.168.0.10 already bound to 00-00-00-00-00-01");
    EXPECT_EQ(lines[1000], "... and 500 more.");
    // With a bound of 0 just the total is given, without the "... and more" line.
    EXPECT_EQ(outcome.SummaryText("f.csv", 0),
              "1 binding imported from f.csv.\r\n1500 rows refused:");
    // The rest is counted from the 1500 refusals found, not from the 1000 kept: 1500 - 2 = 1498.
    EXPECT_TRUE(outcome.SummaryText("f.csv", 2)
                    .endsWith("line 3: IP 192.168.0.10 already bound to 00-00-00-00-00-01\r\n"
                              "... and 1498 more."));
}

// Import... runs from the window's event loop. The file here is a pipe: once the import has
// it open, its writer sends a bound device's request to the server, and gives the pipe its
// content only when the server has answered. So the import can end only if the server
// answered while it ran. (Should the import hold the event loop, the writer gives up after
// 10 s and ends the pipe empty.)
TEST(BindingsImportEventsTest, ServerAnswersWhileAFileIsImported) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray fifo = dir.filePath("plan.csv").toLocal8Bit();
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    PlainUdp device{0};
    ASSERT_TRUE(device.ok());
    CTarnwickModel model;
    UdpEndpoints endpoints;
    endpoints.localAddress = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system choose a free port, so the test needs neither root nor the standard
    // port; the chosen one is read back below. Replies go to the test device's own port.
    endpoints.localPort = 0;
    endpoints.destination = QHostAddress(QHostAddress::LocalHost);
    endpoints.destinationPort = device.LocalPort();
    QString error;
    ASSERT_TRUE(model.OpenServerSocket(endpoints, &error)) << error.toStdString();
    model.SetRunning(true);
    tablerows::Append(model.setupList(), {"00-1A-2B-3C-4D-5E", "10.1.2.3", "255.0.0.0", ""}, "1");
    // Atomic because it is set on the thread that runs the event loop and polled by the writer
    // thread.
    std::atomic<bool> answered{false};
    // A new row in the request history is taken as the sign that the server has dealt with the
    // request. It can only appear if socket events are handled during the import.
    QObject::connect(&model.requestHistory(), &QAbstractItemModel::rowsInserted,
                     [&] { answered = true; });
    std::vector<std::uint8_t> request(300, 0);
    request[0] = 1; // BOOTREQUEST
    request[1] = 1; // Ethernet
    request[2] = 6;
    const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::copy(mac, mac + 6, request.begin() + 28);
    const unsigned short serverPort = model.serverSocket()->LocalPort();

    std::thread writer([&] {
        const QByteArray plan = "mac,ip,mask,gateway\n"
                                "02-54-57-00-00-01,10.1.2.4,255.0.0.0,\n"
                                "02-54-57-00-00-02,10.1.2.5,255.0.0.0,\n";
        // One deadline covers both waits, for the pipe's reader and for the answer, so the thread
        // ends in about 10 s at worst.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int fd = -1;
        // Opens once the import has the pipe open for reading.
        while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
            // With O_NONBLOCK, opening a pipe for writing fails while no one has it open for
            // reading, where a plain open would block. Success therefore shows that the import is
            // under way; until then it is tried again every 5 ms.
            fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0)
            return;
        EXPECT_TRUE(device.SendTo("127.0.0.1", serverPort, request.data(), request.size()));
        while (!answered && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Without an answer the pipe is closed unwritten. The import then reads an empty file and
        // returns, so the test fails on its checks and does not hang.
        if (answered) {
            // The plan is small enough for a pipe to take it whole, so one write does, even on a
            // descriptor that does not block.
            EXPECT_EQ(::write(fd, plan.constData(), std::size_t(plan.size())), plan.size());
        }
        ::close(fd);
    });
    CBindingsImport::Outcome outcome;
    QEventLoop loop;
    // Started from a timer so that the import runs inside the event loop, as it does from the
    // window; called directly, it would run before the loop and deliver no events.
    QTimer::singleShot(0, &loop, [&] {
        outcome = CBindingsImport(model.setupList()).ImportFile(QString::fromLocal8Bit(fifo));
        loop.quit();
    });
    loop.exec();
    // The writer uses locals of this function by reference, so it has to end before they are
    // checked or go away.
    writer.join();
    EXPECT_TRUE(answered) << "the request was answered during the import";
    EXPECT_TRUE(outcome.m_bRead) << outcome.m_strFileError.toStdString();
    EXPECT_EQ(outcome.m_nAdded, 2);
    EXPECT_EQ(model.setupList().count(), 3);
    std::uint8_t reply[600];
    ASSERT_EQ(device.ReceiveWithEvents(reply, sizeof reply, 3000), 300);
    // Bytes 16 to 19 of a BOOTP reply hold the address given to the client, here the bound
    // 10.1.2.3.
    EXPECT_EQ(std::vector<std::uint8_t>(reply + 16, reply + 20),
              std::vector<std::uint8_t>({10, 1, 2, 3}));
}

// The loads at start-up run before the event loop: they deliver nothing meanwhile, so no
// handler (a termination signal's, say) runs before the program is ready.
TEST_F(BindingsImportTest, BeforeTheEventLoopRunsAnImportDeliversNoEvent) {
    bool delivered = false;
    // Due at once, so the first event processing would deliver it. That makes it a probe for an
    // import that processes events when it should not.
    QTimer::singleShot(0, &model, [&] { delivered = true; });
    const auto outcome = CBindingsImport(model.setupList())
                             .ImportFile(file("plan.csv", "mac,ip,mask,gateway\n"
                                                          "02-54-57-00-00-01,10.0.0.5,,\n"));
    EXPECT_EQ(outcome.m_nAdded, 1);
    EXPECT_FALSE(delivered);
    // Now events are processed, and the timer fires. Without this the check above would also pass
    // if the timer had never been set up.
    QTest::qWait(50);
    EXPECT_TRUE(delivered) << "the event was there to deliver";
}

// ---- export ----

TEST_F(BindingsImportTest, ExportedTableReadsBackAsTheSameTable) {
    row("00-00-00-00-00-01", "192.168.0.10");
    row("A-1B-2C-3D-4E-5F", "192.168.0.11");                // typed with a one-digit octet
    row("00-1A-2B-3C-4D-5E", "192.168.0.12", "1144201745"); // bound from a heard request
    // Taken as the table shows it, so the one-digit octet appears in the form the model holds, and
    // the comparison after reloading is with that.
    const QStringList before = table();
    const QString path = dir.filePath("table.csv");
    QString error;
    ASSERT_TRUE(CTableExport::ExportSetupList(model.setupList(), path, &error))
        << error.toStdString();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              "mac,ip,mask,gateway,transaction_id\r\n"
              "00-00-00-00-00-01,192.168.0.10,255.255.255.0,192.168.0.1,4046586826\r\n"
              "0A-1B-2C-3D-4E-5F,192.168.0.11,255.255.255.0,192.168.0.1,4046586826\r\n"
              "00-1A-2B-3C-4D-5E,192.168.0.12,255.255.255.0,192.168.0.1,1144201745\r\n");

    // Read back into a full table, the three rows would be refused as already bound.
    model.setupList().ClearSetupRows();
    const auto outcome = CBindingsImport(model.setupList()).ImportFile(path);
    EXPECT_EQ(outcome.m_nAdded, 3);
    // The MAC typed with a one-digit octet is held as its octets and written in the form a
    // request can match; all comes back as it was.
    EXPECT_EQ(table(), before);
}

TEST_F(BindingsImportTest, RequestHistoryExportHasOneLinePerRequest) {
    CRequestHistoryModel& history = model.requestHistory();
    history.AppendRequestRow({CRequestHistoryModel::ImageMakerDevice, "09:15:02",
                              tablerows::Mac("02-54-57-00-00-01"), tablerows::Ip("10.0.0.5"),
                              4046586826u, 0, "BOOTP", "BOOTREPLY"});
    // The image is what the maker column is made from: the first row's gives yes, this one's gives
    // no.
    history.AppendRequestRow({CRequestHistoryModel::ImageOtherMaker, "09:15:03",
                              tablerows::Mac("00-1A-2B-3C-4D-5E"), tablerows::Ip("0.0.0.0"), 1u, 0,
                              "REQUEST", "none"});
    const QString path = dir.filePath("history.csv");
    ASSERT_TRUE(CTableExport::ExportRequestHistory(history, path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "time,mac,ip,transaction_id,maker,message,answer\r\n"
                           "09:15:02,02-54-57-00-00-01,10.0.0.5,4046586826,yes,BOOTP,BOOTREPLY\r\n"
                           "09:15:03,00-1A-2B-3C-4D-5E,0.0.0.0,1,no,REQUEST,none\r\n");
    // A field with a comma or quotes is put in quotes, and each quote inside is doubled.
    EXPECT_EQ(CTableExport::CsvField("a,\"b\""), "\"a,\"\"b\"\"\"");
}

// The history is a file for spreadsheets: a field that one would take for a formula is written
// as text, with an apostrophe inside quotes. Other fields are as CSV has them. The MAC, the
// address and the transaction ID are values, written as hex digits, digits and separators;
// such a field comes from the texts of a row: its time, what was asked and what was answered.
TEST_F(BindingsImportTest, HistoryFieldsThatLookLikeFormulasAreWrittenAsText) {
    const MacAddress mac = tablerows::Mac("00-1A-2B-3C-4D-5E");
    const CRequestHistoryModel::Row formulas{
        CRequestHistoryModel::ImageOtherMaker, "-1", mac, std::nullopt, 0, 0, "=1+2", "@A1"};
    // A missing address becomes an empty field, so the number of columns stays the same. The
    // apostrophe goes inside the quotes, in front of the text.
    EXPECT_EQ(CTableExport::RequestHistoryLine(formulas).toStdString(),
              "\"'-1\",00-1A-2B-3C-4D-5E,,0,no,\"'=1+2\",\"'@A1\"\r\n");
    const CRequestHistoryModel::Row quoted{CRequestHistoryModel::ImageOtherMaker,
                                           "09:15:03",
                                           mac,
                                           tablerows::Ip("10.0.0.5"),
                                           7,
                                           0,
                                           "+BOOTP",
                                           "a=b, \"c\""};
    // An equals sign inside the text does not make it a formula; just its start counts. "a=b" gets
    // ordinary CSV quoting for its comma and quotes, without an apostrophe.
    EXPECT_EQ(CTableExport::RequestHistoryLine(quoted).toStdString(),
              "09:15:03,00-1A-2B-3C-4D-5E,10.0.0.5,7,no,\"'+BOOTP\",\"a=b, \"\"c\"\"\"\r\n");

    // The line is made in one buffer; field by field it is what SpreadsheetField makes of
    // each text the row shows, whatever the texts hold.
    using H = CRequestHistoryModel;
    // Covers an empty text, plain text, leading formula characters, what CSV must quote, control
    // characters, a leading blank and letters outside ASCII, so the one-buffer path is compared on
    // each kind.
    for (const QString& text :
         {QString(), QStringLiteral("BOOTREPLY"), QStringLiteral("-1"), QStringLiteral("@x"),
          QStringLiteral("a,b"), QStringLiteral("q\""), QStringLiteral("\tx"),
          QStringLiteral("x\ny"), QStringLiteral("x\r"), QStringLiteral(" lead"),
          QStringLiteral("~ok"), QStringLiteral("caf\u00e9"), QStringLiteral("\u00e9=")}) {
        for (int image : {H::ImageOtherMaker, H::ImageMakerDevice}) {
            // The ID is the largest 32-bit value and the address has the full 15 characters, so
            // these columns are near their widest in the buffer.
            const H::Row row{image,       text, mac,  tablerows::Ip("192.168.100.254"),
                             4294967295u, 0,    text, text};
            QByteArrayList fields;
            for (int column : {H::ColTime, H::ColMac, H::ColIp, H::ColTransactionId})
                fields << CTableExport::SpreadsheetField(H::Text(row, column));
            // The maker column is shown as an image, so its yes or no is put in by hand, between
            // the transaction ID and the message.
            fields << (image == H::ImageMakerDevice ? "yes" : "no");
            for (int column : {H::ColMessage, H::ColAnswer})
                fields << CTableExport::SpreadsheetField(H::Text(row, column));
            EXPECT_EQ(CTableExport::RequestHistoryLine(row), fields.join(',') + "\r\n")
                << text.toStdString();
        }
    }
}

// A read-only file system refuses the write even to root; the old file stays as it was.
TEST_F(BindingsImportTest, ExportThatCannotBeWrittenSaysWhyAndKeepsTheOldFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a read-only file system";
    const QString mountPoint = dir.filePath("ro");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    ASSERT_EQ(::mount("tarnwick-test", mountPoint.toLocal8Bit(), "tmpfs", 0, "size=1m"), 0);
    const QString path = mountPoint + "/table.csv";
    {
        // The block closes the file before the remount: a file system with a file open for writing
        // cannot be made read-only.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the old table\n");
    }
    // Remounting keeps the content and changes the flags; source and type are not used for it,
    // hence the null pointers.
    ASSERT_EQ(::mount(nullptr, mountPoint.toLocal8Bit(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
              0);
    row("00-00-00-00-00-01", "192.168.0.10");
    QString error;
    EXPECT_FALSE(CTableExport::ExportSetupList(model.setupList(), path, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "the old table\n");
    // An open file would keep the file system busy, and the unmount at the end would fail.
    f.close();
    EXPECT_EQ(QDir(mountPoint).entryList(QDir::Files), QStringList{"table.csv"})
        << "no temporary file left behind";
    ::umount(mountPoint.toLocal8Bit());
}

} // namespace
