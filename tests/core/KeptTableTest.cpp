// The kept device table under the faults seen in the field: a full disk, devices that keep
// asking, a table larger than any import, a FIFO where the file should be, and removals that
// must stay recoverable.
#include "core/AtomicFile.h"
#include "core/CBindingsImport.h"
#include "core/CBindingsStore.h"
#include "core/CTableExport.h"
#include "core/CTarnwickModel.h"
#include "support/QtPrinters.h"
#include "support/RecordingSender.h"
#include "support/TableRows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kHeader = "mac,ip,mask,gateway,transaction_id\r\n";

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot open>");
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size());
}

// Lets the queued write start and waits until the store's writer thread has finished it.
void turn(const CBindingsStore& store) {
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.IsWriting(); }));
}

QString macOf(int n) {
    return QStringLiteral("02-00-00-%1-%2-%3")
        .arg((n >> 16) & 0xFF, 2, 16, QChar('0'))
        .arg((n >> 8) & 0xFF, 2, 16, QChar('0'))
        .arg(n & 0xFF, 2, 16, QChar('0'))
        .toUpper();
}

QString ipOf(int n) {
    return QStringLiteral("10.%1.%2.%3").arg((n >> 16) & 0xFF).arg((n >> 8) & 0xFF).arg(n & 0xFF);
}

void bindRows(CSetupListModel& list, int from, int count) {
    for (int n = from; n < from + count; ++n)
        tablerows::Append(list, {macOf(n), ipOf(n), "255.0.0.0", "10.0.0.254"}, "4046586826");
}

// A tmpfs of its own, mounted in a mount namespace of this test process only (each test
// runs in a process of its own), so a full disk is real and nothing leaks to the host.
class SmallDisk {
public:
    explicit SmallDisk(const QString& mountPoint, const char* size) : m_strPath(mountPoint) {
        if (::geteuid() != 0) {
            m_strWhyNot = "needs root for a mount namespace and a tmpfs";
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_strWhyNot = "no mount namespace here";
            return;
        }
        QDir().mkpath(mountPoint);
        const QByteArray options = QByteArray("size=") + size;
        if (::mount("tarnwick-test", QFile::encodeName(mountPoint).constData(), "tmpfs", 0,
                    options.constData()) != 0)
            m_strWhyNot = "cannot mount a tmpfs";
    }
    ~SmallDisk() {
        if (m_strWhyNot.empty())
            ::umount2(QFile::encodeName(m_strPath).constData(), MNT_DETACH);
    }
    bool ok() const { return m_strWhyNot.empty(); }
    const std::string& whyNot() const { return m_strWhyNot; }
    // Takes every byte left but about `left` bytes.
    void Fill(qint64 left) {
        const QString filler = m_strPath + "/filler";
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        const QByteArray block(4096, 'x');
        while (f.write(block) == block.size() && f.flush()) {
        }
        f.close();
        // Give back what was asked for, so a small write fits and a large one does not.
        ASSERT_TRUE(f.resize(std::max<qint64>(0, f.size() - left)));
    }

private:
    QString m_strPath;
    std::string m_strWhyNot;
};

// With the disk full, a write of the table fails, says so once and in the status, leaves
// the file it would have replaced whole, and the table is written once there is room again.
// An export over an older file keeps that file too.
TEST(KeptTableTest, FullDiskLeavesTheOldTableWholeAndIsReportedOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString disk = dir.filePath("disk");
    SmallDisk small(disk, "256k");
    if (!small.ok())
        GTEST_SKIP() << small.whyNot();
    const QString path = disk + "/bindings.csv";

    CTarnwickModel model;
    RecordingSender sender;
    model.SetSender(&sender);
    CSetupListModel& list = model.setupList();
    bindRows(list, 1, 3);
    ASSERT_TRUE(CTableExport::ExportSetupList(list, path));
    const QByteArray before = readAll(path);
    ASSERT_TRUE(before.startsWith(kHeader));

    CBindingsStore store(list, path);
    QSignalSpy problems(&store, &CBindingsStore::problem);
    QSignalSpy saved(&store, &CBindingsStore::saved);
    QSignalSpy status(&store, &CBindingsStore::saveProblemChanged);
    small.Fill(0);

    // The few rows of a first change: small enough to sit in a write buffer until the file
    // is closed, where a full disk is easily missed.
    bindRows(list, 100, 2);
    turn(store);
    EXPECT_EQ(saved.count(), 0);
    ASSERT_EQ(problems.count(), 1);
    EXPECT_TRUE(problems[0][0].toString().contains("No space left on device"))
        << problems[0][0].toString().toStdString();
    EXPECT_TRUE(store.SaveProblem().contains("No space left on device"));
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(readAll(path), before) << "the old table is whole";
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"bindings.csv", "filler"}))
        << "nothing written beside it is left";

    // A second change fails the same way and is not reported again.
    bindRows(list, 200, 1);
    turn(store);
    EXPECT_EQ(problems.count(), 1);
    EXPECT_TRUE(store.Unsaved());

    // An export over the older file fails whole as well.
    QString reason;
    EXPECT_FALSE(CTableExport::ExportSetupList(list, path, &reason));
    EXPECT_EQ(reason, "No space left on device");
    EXPECT_EQ(readAll(path), before);

    // Room again: the unsaved table goes to the disk, and the status is clear.
    ASSERT_TRUE(QFile::remove(disk + "/filler"));
    EXPECT_TRUE(store.Flush());
    EXPECT_EQ(saved.count(), 1);
    EXPECT_TRUE(store.SaveProblem().isEmpty());
    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(readAll(path).count("\r\n"), 1 + 3 + 2 + 1);
}

// A device that asks every second changes its row's Status every second. The Status is not
// kept, so it must not cost a write of the table; a change to a binding still does.
TEST(KeptTableTest, StatusChangesOfAskingDevicesWriteNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CTarnwickModel model;
    RecordingSender sender;
    model.SetSender(&sender);
    model.SetRunning(true);
    CSetupListModel& list = model.setupList();
    bindRows(list, 1, 3);
    CBindingsStore store(list, dir.filePath("bindings.csv"));
    QSignalSpy saved(&store, &CBindingsStore::saved);
    QSignalSpy statusChanges(&model.bindingWatch(), &CBindingWatch::statusChanged);

    // Each device asks about ten times a second for a little over a second, so the watch's
    // "replied HH:mm:ss" text changes at least once more for each.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1300) {
        for (int n = 1; n <= 3; ++n) {
            std::vector<std::uint8_t> d(300, 0);
            d[0] = d[1] = 1;
            d[2] = 6;
            const auto hw = MacAddress::FromLenientText(macOf(n)).octets();
            std::copy(hw.begin(), hw.end(), d.begin() + 28);
            model.TakeInDatagram(d.data(), d.size(), 1);
        }
        turn(store);
        QThread::msleep(100);
    }
    turn(store);
    ASSERT_GE(statusChanges.count(), 6) << "the Status changed";
    EXPECT_FALSE(list.text(0, CSetupListModel::ColStatus).isEmpty());
    EXPECT_EQ(saved.count(), 0) << "a Status is not a binding";
    EXPECT_FALSE(store.Unsaved());

    tablerows::Replace(list, 1, {macOf(2), "10.9.9.9", "255.0.0.0", "10.0.0.254"}, "1");
    turn(store);
    EXPECT_EQ(saved.count(), 1);
}

// A table imported from short plans is kept in a longer form (the transaction ID column,
// CRLF, two-digit octets, written-out masks): a file under the import's 16 MB bound makes a
// kept table above it, and what is written must be read back whole at the next start.
TEST(KeptTableTest, KeptTableLargerThanAnyImportIsReadBackWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Rows as short as a plan can write them: one-digit octets, no mask, no gateway.
    QByteArray plan = "mac,ip,mask,gateway\n";
    const int rows = 300000;
    for (int n = 0; n < rows; ++n)
        plan += QStringLiteral("2-%1-%2-%3-0-1,%4.%5.%6.1,,\n")
                    .arg((n >> 16) & 0xFF, 0, 16)
                    .arg((n >> 8) & 0xFF, 0, 16)
                    .arg(n & 0xFF, 0, 16)
                    .arg(1 + ((n >> 16) & 0xFF))
                    .arg((n >> 8) & 0xFF)
                    .arg(n & 0xFF)
                    .toLatin1();
    const QString planPath = dir.filePath("plan.csv");
    writeFile(planPath, plan);

    CSetupListModel list;
    const QString kept = dir.filePath("bindings.csv");
    {
        CBindingsStore store(list, kept);
        const CBindingsImport::Outcome outcome = CBindingsImport(list).ImportFile(planPath);
        ASSERT_TRUE(outcome.m_bRead) << outcome.m_strFileError.toStdString();
        ASSERT_EQ(outcome.m_nAdded, rows);
        ASSERT_TRUE(store.Flush());
    }
    ASSERT_LT(plan.size(), CBindingsImport::kMaxFileBytes);
    ASSERT_GT(QFileInfo(kept).size(), CBindingsImport::kMaxFileBytes)
        << "the kept table is larger than any import";

    CSetupListModel next;
    CBindingsStore store(next, kept);
    QSignalSpy problems(&store, &CBindingsStore::problem);
    EXPECT_TRUE(store.Load());
    EXPECT_EQ(problems.count(), 0);
    ASSERT_EQ(next.count(), rows);
    EXPECT_EQ(next.row(rows - 1), list.row(rows - 1));
}

// The table stops growing where its kept file still reads back: a row of the longest texts
// the table can hold fits the kept file's bound for a row. Its addresses are values, so the
// longest text of each is the longest dotted address.
TEST(KeptTableTest, LongestKeptRowFitsTheBound) {
    CSetupListModel list;
    tablerows::Append(
        list, {"FF-FF-FF-FF-FF-FF", "255.255.255.255", "255.255.255.255", "255.255.255.255"},
        "4294967295");
    const QByteArray text = CTableExport::SetupListText(list);
    EXPECT_LE(text.size() - kHeader.size(), CBindingsImport::kMaxKeptRowBytes);
    EXPECT_GE(CBindingsImport::kMaxKeptFileBytes,
              kHeader.size() +
                  qint64(CSetupListModel::kMaxRows) * CBindingsImport::kMaxKeptRowBytes);
}

// A FIFO (or any other file that is not a regular one) where the kept table should be is
// refused at once with the reason, never waited on; it is moved aside at the first change.
TEST(KeptTableTest, FifoAsTheKeptTableIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("bindings.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    CSetupListModel list;
    CBindingsStore store(list, fifo);
    QSignalSpy problems(&store, &CBindingsStore::problem);
    bool loaded = true;
    std::unique_ptr<QThread> loader(QThread::create([&] { loaded = store.Load(); }));
    loader->start();
    if (!loader->wait(5000)) {
        // Let the blocked open go, so the test can end and say what happened.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        ::close(writer); // the reader sees the end of the file
        loader->wait();
        FAIL() << "loading waited on the FIFO";
    }
    EXPECT_FALSE(loaded);
    ASSERT_EQ(problems.count(), 1);
    EXPECT_TRUE(problems[0][0].toString().contains("it is a FIFO, not a regular file"))
        << problems[0][0].toString().toStdString();

    // A folder is refused the same way, through the import the window uses.
    CBindingsImport import(list);
    import.SetRegularFilesOnly(true);
    EXPECT_EQ(import.ImportFile(dir.path()).m_strFileError, "it is a folder, not a regular file");

    bindRows(list, 1, 1);
    turn(store);
    EXPECT_TRUE(QFileInfo(fifo + ".unreadable").exists());
    EXPECT_TRUE(QFileInfo(fifo).isFile());
    EXPECT_EQ(readAll(fifo).count("\r\n"), 2);
}

// Before a change that removes more than one row reaches the disk, the file as it was is
// kept as bindings.csv~; a single removal replaces the file without a backup.
TEST(KeptTableTest, RemovalOfSeveralRowsKeepsThePreviousFileBeside) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("bindings.csv");
    CTarnwickModel model;
    CSetupListModel& list = model.setupList();
    CBindingsStore store(list, path);
    bindRows(list, 1, 4);
    turn(store);
    const QByteArray four = readAll(path);
    ASSERT_EQ(four.count("\r\n"), 5);

    model.setupUndo().Remove({2}, "Delete Device");
    turn(store);
    EXPECT_FALSE(QFileInfo::exists(store.BackupPath())) << "one row: Undo is enough";
    const QByteArray three = readAll(path);

    model.setupUndo().Clear("Clear History");
    turn(store);
    EXPECT_EQ(readAll(path), kHeader);
    EXPECT_EQ(readAll(store.BackupPath()), three);

    // Two scattered rows in one command are a removal of several rows too.
    bindRows(list, 10, 5);
    turn(store);
    const QByteArray five = readAll(path);
    model.setupUndo().Remove({0, 3}, "Delete Device");
    turn(store);
    EXPECT_EQ(readAll(store.BackupPath()), five);
    EXPECT_EQ(readAll(path).count("\r\n"), 4);
}

TEST(AtomicFileTest, WritesThroughALinkAndKeepsTheFilePermissions) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("real.csv");
    writeFile(target, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const QString link = dir.filePath("link.csv");
    ASSERT_TRUE(QFile::link(target, link));

    QString error;
    ASSERT_TRUE(AtomicFile::Write(link, "new", &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    EXPECT_FALSE(AtomicFile::Write(dir.filePath("no/such/folder.csv"), "x", &error));
    EXPECT_EQ(error, "No such file or directory");
}

} // namespace
