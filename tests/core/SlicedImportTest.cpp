// An import run from the event loop hands its rows to the table a slice per turn. These
// tests use slices of a few rows, so a small file needs many of them, and act on the table
// between slices as a request or a command of the program might.
#include "core/CBindingsImport.h"
#include "core/CBindingsStore.h"
#include "core/CTableExport.h"
#include "support/QtPrinters.h"
#include "support/TableRows.h"

#include <QAbstractItemModelTester>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr int kSliceRows = 3;

QString macOf(int n) {
    return QStringLiteral("02-54-57-00-00-%1").arg(n, 2, 16, QChar('0')).toUpper();
}

QString ipOf(int n) {
    return QStringLiteral("10.0.0.%1").arg(n);
}

QByteArray line(const QString& mac, const QString& ip) {
    return (mac + QLatin1Char(',') + ip + QStringLiteral(",255.0.0.0,10.0.0.254\n")).toLatin1();
}

// The binding's own columns of every row, with its number.
QStringList tableOf(const CSetupListModel& list) {
    QStringList rows;
    for (int i = 0; i < list.count(); ++i) {
        QStringList cells;
        for (int c = 0; c < CSetupListModel::ColStatus; ++c)
            cells << list.text(i, c);
        rows << cells.join(' ');
    }
    return rows;
}

// Every row is found under its own MAC and IP address, and under no other index.
void expectLookupsFollowRows(const CSetupListModel& list) {
    int indexed = 0;
    for (int i = 0; i < list.count(); ++i) {
        const std::vector<int>& byMac = list.RowsWithMac(list.row(i).m_mac);
        const std::vector<int>& byIp = list.RowsWithIp(list.row(i).m_ip);
        EXPECT_NE(std::find(byMac.begin(), byMac.end(), i), byMac.end()) << "row " << i;
        EXPECT_NE(std::find(byIp.begin(), byIp.end(), i), byIp.end()) << "row " << i;
        indexed += int(byIp.size() == 1);
    }
    EXPECT_GT(indexed, 0);
}

class SlicedImportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString file(const QByteArray& rows) {
        const QString path = dir.filePath(QStringLiteral("plan.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("mac,ip,mask,gateway\n" + rows);
        return path;
    }

    // Imports path as Import... does, from a running event loop, in slices of kSliceRows.
    // betweenSlices runs on the turn after the slice-th insertion (counted from 1).
    CBindingsImport::Outcome
    importFromEventLoop(CSetupListModel& list, const QString& path,
                        const std::function<void(int slice)>& betweenSlices = {}) {
        int insertions = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&list, &QAbstractItemModel::rowsInserted, &list, [&] {
                ++insertions;
                if (betweenSlices)
                    QTimer::singleShot(
                        0, [betweenSlices, slice = insertions] { betweenSlices(slice); });
            });
        CBindingsImport::Outcome outcome;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            CBindingsImport import(list);
            import.SetSliceRows(kSliceRows);
            outcome = import.ImportFile(path);
            loop.quit();
        });
        loop.exec();
        QObject::disconnect(counting);
        m_nInsertions = insertions;
        return outcome;
    }

    QTemporaryDir dir;
    int m_nInsertions = 0;
};

// The rows the file and the table share: the file repeats a MAC and an IP of the table, the
// same binding as a table row, and its own rows, across slice boundaries; one row is broken.
TEST_F(SlicedImportTest, SlicesGiveTheTableAndOutcomeOfOneStep) {
    QByteArray rows;
    for (int n = 1; n <= 20; ++n)
        rows += line(macOf(n), ipOf(n));
    rows += line(macOf(90), ipOf(91)); // MAC and IP of two table rows
    rows += line(macOf(92), ipOf(92)); // exactly a table row
    rows += line(macOf(2), ipOf(40));  // MAC of line 3, several slices back
    rows += line(macOf(41), ipOf(19)); // IP of line 20, in the slice before
    rows += "not a mac,10.0.0.50,,\n"; // does not read
    rows += line(macOf(42), ipOf(42)); // added
    rows += line(macOf(42), ipOf(42)); // repeats the line just before
    const auto withTable = [](CSetupListModel& list) {
        tablerows::Append(list, {macOf(90), ipOf(90), "255.0.0.0", ""}, "7");
        tablerows::Append(list, {macOf(91), ipOf(91), "255.0.0.0", ""}, "7");
        tablerows::Append(list, {macOf(92), ipOf(92), "255.0.0.0", ""}, "7");
    };
    const QString path = file(rows);
    // The same file in the table the same way, read whole on this thread.
    CSetupListModel reference;
    withTable(reference);
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const auto wanted = CBindingsImport(reference).ImportBytes(in.readAll());
    ASSERT_EQ(wanted.m_nAdded, 21);

    CSetupListModel sliced;
    withTable(sliced);
    QAbstractItemModelTester tester(&sliced, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // After every insertion the lookups already hold the new rows, as the intake needs.
    QObject::connect(&sliced, &QAbstractItemModel::rowsInserted, &sliced,
                     [&](const QModelIndex&, int first, int last) {
                         EXPECT_EQ(last, sliced.count() - 1);
                         EXPECT_LE(last - first + 1, kSliceRows);
                         expectLookupsFollowRows(sliced);
                     });
    const auto outcome = importFromEventLoop(sliced, path);
    EXPECT_GE(m_nInsertions, 21 / kSliceRows) << "the rows went in over many turns";
    EXPECT_EQ(tableOf(sliced), tableOf(reference));
    EXPECT_EQ(outcome.m_nAdded, wanted.m_nAdded);
    EXPECT_EQ(outcome.RefusalLines(), wanted.RefusalLines());
    EXPECT_EQ(outcome.SummaryText("plan.csv", 40), wanted.SummaryText("plan.csv", 40));
    EXPECT_EQ(outcome.RefusalLines(),
              QStringList({"line 22: IP 10.0.0.91 already bound to 02-54-57-00-00-5B; MAC "
                           "02-54-57-00-00-5A already bound to 10.0.0.90",
                           "line 23: 02-54-57-00-00-5C is already bound to 10.0.0.92",
                           "line 24: MAC 02-54-57-00-00-02 repeats line 3",
                           "line 25: IP 10.0.0.19 repeats line 20",
                           "line 26: MAC \"not a mac\" is in no known form",
                           "line 28: repeats line 27"}));
    expectLookupsFollowRows(sliced);
}

// A request given its address between two slices holds that address from then on: the
// file's later rows that repeat its MAC or IP are refused as bound, not added beside it.
TEST_F(SlicedImportTest, BindingAddedBetweenSlicesHoldsAgainstTheRestOfTheFile) {
    QByteArray rows;
    for (int n = 1; n <= 12; ++n)
        rows += line(macOf(n), ipOf(n));
    CSetupListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto outcome = importFromEventLoop(list, file(rows), [&](int slice) {
        if (slice != 1)
            return;
        // What an assignment from a heard request appends: the IP of line 10, and the MAC
        // of line 12 at an address of its own.
        tablerows::Append(list, {"00-1A-2B-3C-4D-5E", ipOf(9), "255.0.0.0", ""}, "1");
        tablerows::Append(list, {macOf(11), "10.0.1.1", "255.0.0.0", ""}, "1");
    });
    EXPECT_EQ(outcome.m_nAdded, 10);
    EXPECT_EQ(outcome.RefusalLines(),
              QStringList({"line 10: IP 10.0.0.9 already bound to 00-1A-2B-3C-4D-5E",
                           "line 12: MAC 02-54-57-00-00-0B already bound to 10.0.1.1"}));
    ASSERT_EQ(list.count(), 12);
    for (int i = 0; i < list.count(); ++i) {
        EXPECT_EQ(list.RowsWithIp(list.row(i).m_ip).size(), 1u) << "row " << i;
        EXPECT_EQ(list.RowsWithMac(list.row(i).m_mac).size(), 1u) << "row " << i;
    }
    // Whole slices, then the two bindings, then the rest of the file in its order.
    const std::vector<int>& given = list.RowsWithIp(tablerows::Ip(ipOf(9)));
    ASSERT_EQ(given.size(), 1u);
    EXPECT_GT(given.front(), 0);
    EXPECT_EQ(given.front() % kSliceRows, 0);
    EXPECT_EQ(list.text(given.front() + 1, CSetupListModel::ColIp), "10.0.1.1");
    EXPECT_EQ(list.text(list.count() - 1, CSetupListModel::ColIp), ipOf(12));
}

// Rows removed between slices are gone for the rows after them: the file may now bind what
// they held. A removal before the import's own rows moves them, and a later repeat still
// names the line it repeats.
TEST_F(SlicedImportTest, RowsRemovedBetweenSlicesAreGoneForTheRestOfTheFile) {
    CSetupListModel list;
    tablerows::Append(list, {macOf(90), ipOf(90), "255.0.0.0", ""}, "7");
    QByteArray rows;
    rows += line(macOf(1), ipOf(90)); // line 2: refused, the table holds 10.0.0.90
    for (int n = 2; n <= 6; ++n)
        rows += line(macOf(n), ipOf(n));
    rows += line(macOf(1), ipOf(90)); // line 8: the row holding it is gone by now
    rows += line(macOf(9), ipOf(3));  // line 9: repeats line 4, which moved up one row
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto outcome = importFromEventLoop(list, file(rows), [&](int slice) {
        if (slice == 1)
            list.RemoveSetupRow(0);
    });
    EXPECT_EQ(outcome.RefusalLines(),
              QStringList({"line 2: IP 10.0.0.90 already bound to 02-54-57-00-00-5A",
                           "line 9: IP 10.0.0.3 repeats line 4"}));
    EXPECT_EQ(outcome.m_nAdded, 6);
    ASSERT_EQ(list.count(), 6);
    EXPECT_EQ(list.text(5, CSetupListModel::ColIp), ipOf(90));
    EXPECT_EQ(list.text(5, CSetupListModel::ColMac), macOf(1));
    expectLookupsFollowRows(list);
}

// The kept table is written once, when the last slice is in; until then the file keeps the
// table as it was before the import, even when the program flushes in the middle of it.
TEST_F(SlicedImportTest, KeptTableIsWrittenOnceAfterTheLastSlice) {
    CSetupListModel list;
    const QString kept = dir.filePath(QStringLiteral("bindings.csv"));
    CBindingsStore store(list, kept);
    tablerows::Append(list, {macOf(90), ipOf(90), "255.0.0.0", ""}, "7");
    ASSERT_TRUE(store.Flush());
    ASSERT_TRUE(QFile::exists(kept));
    const QByteArray before = CTableExport::SetupListText(list);
    int saves = 0;
    QObject::connect(&store, &CBindingsStore::saved, [&] { ++saves; });
    QByteArray rows;
    for (int n = 1; n <= 15; ++n)
        rows += line(macOf(n), ipOf(n));
    std::vector<QByteArray> fileBetweenSlices;
    bool flushedMidway = true;
    const auto outcome = importFromEventLoop(list, file(rows), [&](int slice) {
        if (!list.IsImporting())
            return;
        // Room for a write the store should not have started to reach the disk.
        QThread::msleep(20);
        if (slice == 2)
            flushedMidway = store.Flush();
        QFile f(kept);
        fileBetweenSlices.push_back(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    });
    EXPECT_EQ(outcome.m_nAdded, 15);
    EXPECT_FALSE(flushedMidway) << "a flush in the middle leaves the import's rows unwritten";
    ASSERT_FALSE(fileBetweenSlices.empty());
    for (const QByteArray& seen : fileBetweenSlices)
        EXPECT_EQ(seen, before) << "the file held part of the import";
    ASSERT_TRUE(QTest::qWaitFor([&] { return saves > 0 && !store.Unsaved(); }));
    QTest::qWait(20);
    EXPECT_EQ(saves, 1);
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), CTableExport::SetupListText(list));
}

// The table going away in the middle (its window destroyed) ends the import there, and the
// outcome says so and how much of the file it did not look at.
TEST_F(SlicedImportTest, TableDestroyedBetweenSlicesEndsTheImportAndSaysSo) {
    auto list = std::make_unique<CSetupListModel>();
    QByteArray rows;
    for (int n = 1; n <= 12; ++n)
        rows += line(macOf(n), ipOf(n));
    int rowsWhenGone = -1;
    const auto outcome = importFromEventLoop(*list, file(rows), [&](int slice) {
        if (slice != 2)
            return;
        rowsWhenGone = list->count();
        list.reset();
    });
    ASSERT_EQ(list, nullptr);
    ASSERT_GT(rowsWhenGone, 0);
    ASSERT_LT(rowsWhenGone, 12);
    EXPECT_EQ(outcome.m_nAdded, rowsWhenGone);
    EXPECT_EQ(outcome.m_nNotLookedAt, 12 - rowsWhenGone);
    EXPECT_EQ(outcome.SummaryText("plan.csv"),
              QStringLiteral("%1 bindings imported from plan.csv.\r\nThe import stopped: the "
                             "device table was closed; %2 of the file's rows were not looked at.")
                  .arg(rowsWhenGone)
                  .arg(12 - rowsWhenGone));
}

} // namespace
