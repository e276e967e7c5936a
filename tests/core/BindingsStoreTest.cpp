#include "core/CBindingsStore.h"
#include "core/CSetupListModel.h"
#include "support/QtPrinters.h"
#include "support/TableRows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// File contents as std::string, which a failing check prints as text.
const std::string kHeader = "mac,ip,mask,gateway,transaction_id\r\n";

std::string readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<cannot open>";
}

void writeFile(const QString& path, const std::string& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(content.data(), qint64(content.size())), qint64(content.size()));
}

int lineCount(const std::string& text) {
    int lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2))
        ++lines;
    return lines;
}

QStringList tableOf(const CSetupListModel& list) {
    QStringList rows;
    for (int i = 0; i < list.count(); ++i) {
        const tablerows::Shown shown = tablerows::ShownRow(list, i);
        rows << QStringList(shown.begin(), shown.end()).join(' ');
    }
    return rows;
}

// Sets (or unsets) an environment variable for the length of a test and puts it back.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, std::optional<QByteArray> value)
        : m_name(name), m_bWasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentVariable() {
        if (m_bWasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_bWasSet;
    QByteArray m_old;
};

TEST(BindingsStorePathTest, DefaultPathFollowsXdgDataHomeElseTheHomeFolder) {
    const EnvironmentVariable home("HOME", QByteArray("/home/operator"));
    struct Case {
        const char* name;
        std::optional<QByteArray> xdgDataHome;
        const char* path;
    };
    const Case cases[] = {
        {"set", QByteArray("/srv/data"), "/srv/data/tarnwick/bindings.csv"},
        {"set with a trailing slash", QByteArray("/srv/data/"), "/srv/data/tarnwick/bindings.csv"},
        {"unset", std::nullopt, "/home/operator/.local/share/tarnwick/bindings.csv"},
        {"empty", QByteArray(""), "/home/operator/.local/share/tarnwick/bindings.csv"},
        {"relative", QByteArray("data"), "/home/operator/.local/share/tarnwick/bindings.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EnvironmentVariable xdg("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(CBindingsStore::DefaultPath(), QString::fromLatin1(c.path));
    }
}

class BindingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    static void row(CSetupListModel& list, const QString& mac, const QString& ip,
                    const QString& xid = "4046586826") {
        tablerows::Append(list, {mac, ip, "255.255.255.0", "192.168.0.1"}, xid);
    }
    // Lets the queued write start and waits until the writer thread has finished it.
    static void turn(CBindingsStore& store) {
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store.IsWriting(); }));
    }

    QTemporaryDir dir;
};

TEST_F(BindingsStoreTest, TableSavedInOneSessionIsTheTableLoadedInTheNext) {
    const QString path = dir.filePath("tarnwick/bindings.csv"); // the folder is made
    QStringList saved;
    {
        CSetupListModel list;
        CBindingsStore store(list, path);
        ASSERT_TRUE(store.Load());
        row(list, "00-00-00-00-00-01", "192.168.0.10");
        row(list, "00-1A-2B-3C-4D-5E", "192.168.0.12", "1144201745"); // from a heard request
        row(list, "00-1A-2B-3C-4D-5E", "192.168.0.13", "7");          // the same MAC again
        tablerows::Append(list, {"02-00-00-00-00-09", "10.0.0.9", "", ""}, "0");
        turn(store);
        ASSERT_FALSE(store.Unsaved());
        saved = tableOf(list);
    }
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes, kHeader + "00-00-00-00-00-01,192.168.0.10,255.255.255.0,192.168.0.1,"
                               "4046586826\r\n"
                               "00-1A-2B-3C-4D-5E,192.168.0.12,255.255.255.0,192.168.0.1,"
                               "1144201745\r\n"
                               "00-1A-2B-3C-4D-5E,192.168.0.13,255.255.255.0,192.168.0.1,7\r\n"
                               "02-00-00-00-00-09,10.0.0.9,,,0\r\n");
    const QFileInfo before(path);

    CSetupListModel list;
    CBindingsStore store(list, path);
    QSignalSpy writes(&store, &CBindingsStore::saved);
    QSignalSpy problems(&store, &CBindingsStore::problem);
    ASSERT_TRUE(store.Load());
    turn(store);
    // Empty mask and gateway fields read back as 0.0.0.0, which is what a reply sends for them.
    saved[3].replace("10.0.0.9   0", "10.0.0.9 0.0.0.0 0.0.0.0 0");
    EXPECT_EQ(tableOf(list), saved);
    EXPECT_EQ(writes.count(), 0) << "loading writes nothing";
    EXPECT_FALSE(store.Unsaved());
    EXPECT_EQ(problems.count(), 0);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(QFileInfo(path).lastModified(), before.lastModified());
}

TEST_F(BindingsStoreTest, MissingFileIsAnEmptyTableAndNoFileIsMadeUntilAChange) {
    const QString path = dir.filePath("bindings.csv");
    CSetupListModel list;
    CBindingsStore store(list, path);
    QSignalSpy problems(&store, &CBindingsStore::problem);
    EXPECT_TRUE(store.Load());
    turn(store);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(problems.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(BindingsStoreTest, EveryKindOfChangeIsWrittenOnceATurn) {
    const QString path = dir.filePath("bindings.csv");
    CSetupListModel list;
    CBindingsStore store(list, path);
    ASSERT_TRUE(store.Load());
    QSignalSpy writes(&store, &CBindingsStore::saved);

    for (int i = 1; i <= 200; ++i)
        row(list,
            QStringLiteral("02-00-00-00-%1-%2")
                .arg(i / 100, 2, 10, QChar('0'))
                .arg(i % 100, 2, 10, QChar('0')),
            QStringLiteral("10.0.%1.%2").arg(i / 100).arg(i % 100));
    EXPECT_TRUE(store.Unsaved());
    EXPECT_EQ(writes.count(), 0) << "nothing is written within the burst";
    turn(store);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(lineCount(readFile(path)), 201);
    turn(store);
    EXPECT_EQ(writes.count(), 1) << "no change, no write";

    // A removal renumbers the rows after it (dataChanged): still one write.
    list.RemoveSetupRow(0);
    list.RenumberSetupRows();
    turn(store);
    EXPECT_EQ(writes.count(), 2);
    const std::string bytes = readFile(path);
    EXPECT_EQ(lineCount(bytes), 200);
    EXPECT_EQ(bytes.substr(0, kHeader.size() + 27), kHeader + "02-00-00-00-00-02,10.0.0.2,");

    list.ClearSetupRows();
    turn(store);
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(readFile(path), kHeader);

    // Closing the window flushes a change the event loop has not come to yet, once.
    row(list, "00-00-00-00-00-01", "192.168.0.10");
    EXPECT_TRUE(store.Flush());
    EXPECT_EQ(writes.count(), 4);
    EXPECT_EQ(readFile(path), kHeader + "00-00-00-00-00-01,192.168.0.10,255.255.255.0,"
                                        "192.168.0.1,4046586826\r\n");
    turn(store);
    EXPECT_TRUE(store.Flush());
    EXPECT_EQ(writes.count(), 4);
}

TEST_F(BindingsStoreTest, FailedWriteIsReportedOnceUntilAWriteSucceeds) {
    const QString folder = dir.filePath("data");
    const QString path = folder + "/bindings.csv";
    writeFile(folder, "a file where the folder should be");
    CSetupListModel list;
    CBindingsStore store(list, path);
    ASSERT_TRUE(store.Load());
    QSignalSpy writes(&store, &CBindingsStore::saved);
    QSignalSpy problems(&store, &CBindingsStore::problem);

    row(list, "00-00-00-00-00-01", "192.168.0.10");
    turn(store);
    ASSERT_EQ(problems.count(), 1);
    const QString text = problems[0][0].toString();
    EXPECT_TRUE(text.startsWith("The device table could not be saved to " + path + ":\r\n"))
        << text.toStdString();
    EXPECT_GT(text.size(), ("The device table could not be saved to " + path + ":\r\n").size())
        << "the reason follows";

    row(list, "00-00-00-00-00-02", "192.168.0.11");
    turn(store);
    EXPECT_FALSE(store.Flush()) << "the change is still unwritten";
    EXPECT_TRUE(store.Unsaved());
    EXPECT_EQ(problems.count(), 1) << "reported once";
    EXPECT_EQ(writes.count(), 0);

    // Once the folder can be made, the unwritten table is written at the next flush.
    ASSERT_TRUE(QFile::remove(folder));
    EXPECT_TRUE(store.Flush());
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(lineCount(readFile(path)), 3);

    // A new failure after a success is reported again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    writeFile(folder, "in the way again");
    list.ClearSetupRows();
    turn(store);
    EXPECT_EQ(problems.count(), 2);
}

// A file that is there but cannot be read whole is the operator's: it is neither written
// over at start-up nor lost when the table is later saved.
TEST_F(BindingsStoreTest, UnreadableFileIsKeptAndMovedAsideBeforeTheFirstSave) {
    struct Case {
        const char* name;
        std::string content;
        const char* keptRow; // the row the table took from the file, as saved again
        const char* reason;  // a part of the reported text
    };
    const Case cases[] = {
        {"binary junk",
         std::string("\x7f"
                     "ELF\x02\x01\x00\x00",
                     8),
         "", "not a header"},
        {"another program's table", "name;address\r\nplc-1;10.0.0.1\r\n", "", "not a header"},
        {"edited by hand, one row refused",
         kHeader + "00-00-00-00-00-01,10.0.0.1,255.0.0.0,0.0.0.0,1\r\n"
                   "00-00-00-00-00-02,10.0.0.1,255.0.0.0,0.0.0.0,2\r\n",
         "00-00-00-00-00-01,10.0.0.1,255.0.0.0,0.0.0.0,1\r\n",
         "line 3: IP 10.0.0.1 repeats line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        const QString path = caseDir.filePath("bindings.csv");
        writeFile(path, c.content);
        writeFile(path + ".unreadable", "kept from an earlier start");

        CSetupListModel list;
        CBindingsStore store(list, path);
        QSignalSpy problems(&store, &CBindingsStore::problem);
        QSignalSpy writes(&store, &CBindingsStore::saved);
        EXPECT_FALSE(store.Load());
        ASSERT_EQ(problems.count(), 1);
        const QString text = problems[0][0].toString();
        EXPECT_TRUE(text.startsWith("The device table in " + path + " could not be read whole"))
            << text.toStdString();
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        EXPECT_EQ(list.count(), *c.keptRow ? 1 : 0);
        turn(store);
        EXPECT_EQ(writes.count(), 0);
        EXPECT_EQ(readFile(path), c.content) << "kept as it is";

        row(list, "00-00-00-00-00-09", "10.0.0.9");
        turn(store);
        EXPECT_EQ(writes.count(), 1);
        EXPECT_EQ(readFile(path + ".unreadable-2"), c.content);
        EXPECT_EQ(readFile(path + ".unreadable"), "kept from an earlier start");
        EXPECT_EQ(readFile(path), kHeader + c.keptRow +
                                      "00-00-00-00-00-09,10.0.0.9,255.255.255.0,192.168.0.1,"
                                      "4046586826\r\n")
            << "the table as it stands";

        // Moved aside once: the next change just writes.
        list.ClearSetupRows();
        turn(store);
        EXPECT_EQ(writes.count(), 2);
        EXPECT_EQ(readFile(path), kHeader);
        // A clear of more than one row keeps the file it replaces as bindings.csv~.
        EXPECT_EQ(QDir(caseDir.path()).entryList(QDir::Files).size(), *c.keptRow ? 4 : 3);
        EXPECT_EQ(problems.count(), 1);
    }
}

// The table is written by a thread of its own from a copy: a change made while a write runs
// is written after it, Flush waits for both, and the store's end waits for a write under way;
// every time the file reads back whole.
TEST_F(BindingsStoreTest, WriterThreadWritesWholeTablesAndItsEndWaitsForIt) {
    const QString path = dir.filePath("bindings.csv");
    constexpr int kRows = 20000;
    const auto fill = [](CSetupListModel& list, int from, int to) {
        for (int i = from; i < to; ++i)
            row(list,
                QStringLiteral("02-00-00-00-%1-%2")
                    .arg(i >> 8, 2, 16, QChar('0'))
                    .arg(i & 0xFF, 2, 16, QChar('0'))
                    .toUpper(),
                QStringLiteral("10.1.%1.%2").arg(i >> 8).arg(i & 0xFF));
    };
    const auto loaded = [&] {
        CSetupListModel list;
        CBindingsStore store(list, path);
        EXPECT_TRUE(store.Load());
        return tableOf(list);
    };
    QStringList expected;
    {
        CSetupListModel list;
        CBindingsStore store(list, path);
        ASSERT_TRUE(store.Load());
        QSignalSpy writes(&store, &CBindingsStore::saved);
        fill(list, 0, kRows);
        QCoreApplication::processEvents(); // the write of kRows rows starts
        fill(list, kRows, kRows + 1);
        EXPECT_TRUE(store.Flush());
        EXPECT_FALSE(store.Unsaved());
        EXPECT_FALSE(store.IsWriting());
        EXPECT_GE(writes.count(), 1);
        EXPECT_EQ(lineCount(readFile(path)), kRows + 2) << "the later change is in the file";
        expected = tableOf(list);

        // A write started just before the store goes is finished before it has gone.
        list.RemoveSetupRow(0);
        QCoreApplication::processEvents();
        expected.removeFirst();
    }
    const QStringList back = loaded();
    ASSERT_EQ(back.size(), kRows);
    // Row numbers follow the file's order, so the rows compare from their MAC on.
    for (int i = 0; i < kRows; ++i)
        ASSERT_EQ(back[i].section(' ', 1), expected[i].section(' ', 1)) << "row " << i;
}

} // namespace

// A large table is copied for its write a slice per turn. Changes made between the slices,
// to rows already copied, are in the file; removals made then still leave the file as it was
// before them as the backup.
TEST_F(BindingsStoreTest, TableCopiedOverSeveralTurnsIsWrittenAsItStandsAfterChangesMeanwhile) {
    const QString path = dir.filePath("bindings.csv");
    constexpr int kRows = 2 * CBindingsStore::kCopySliceRows + 10;
    CSetupListModel list;
    CBindingsStore store(list, path);
    ASSERT_TRUE(store.Load());
    for (int i = 0; i < kRows; ++i)
        row(list,
            QStringLiteral("02-00-00-%1-%2-%3")
                .arg(i >> 16, 2, 16, QChar('0'))
                .arg((i >> 8) & 0xFF, 2, 16, QChar('0'))
                .arg(i & 0xFF, 2, 16, QChar('0'))
                .toUpper(),
            QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 0xFF).arg(i & 0xFF));
    ASSERT_TRUE(store.Flush());
    const std::string before = readFile(path);

    struct Case {
        const char* name;
        std::function<void()> change;
        bool backup; // the removal of several rows keeps the file as it was
    };
    const Case cases[] = {
        {"a copied row replaced",
         [&] {
             tablerows::Replace(list, 0,
                                {"02-AA-00-00-00-01", "10.200.0.1", "255.0.0.0", "10.0.0.1"}, "7");
         },
         false},
        {"copied rows removed",
         [&] {
             list.RemoveSetupRow(1);
             list.RemoveSetupRow(1);
         },
         true},
    };
    for (const Case& c : cases) {
        QFile::remove(store.BackupPath());
        const std::string onDisk = readFile(path);
        // A change in the middle of the table asks for a write.
        list.ReplaceSetupRow(kRows / 2, list.row(kRows / 2), 99);
        // The write asked for starts, and copies its first slice; the others wait for turns.
        QCoreApplication::sendPostedEvents(&store, QEvent::MetaCall);
        ASSERT_TRUE(store.IsWriting()) << c.name;
        EXPECT_EQ(readFile(path), onDisk)
            << c.name << ": nothing is written before the copy is whole";
        c.change();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store.Unsaved(); })) << c.name;
        const QStringList kept = [&] {
            CSetupListModel back;
            CBindingsStore reader(back, path);
            EXPECT_TRUE(reader.Load());
            return tableOf(back);
        }();
        const QStringList shown = tableOf(list);
        ASSERT_EQ(kept.size(), shown.size()) << c.name;
        for (int i = 0; i < kept.size(); ++i)
            ASSERT_EQ(kept[i].section(' ', 1).toStdString(), shown[i].section(' ', 1).toStdString())
                << c.name << ": row " << i; // numbered anew when read
        EXPECT_EQ(QFileInfo::exists(store.BackupPath()), c.backup) << c.name;
        if (c.backup) {
            EXPECT_EQ(readFile(store.BackupPath()), onDisk) << c.name;
        }
    }
    EXPECT_NE(readFile(path), before);
}
