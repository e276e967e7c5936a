#include "core/CRequestHistoryModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Rows told apart by their transaction ID, i.
CRequestHistoryModel::Row row(int i, int image = CRequestHistoryModel::ImageOtherMaker) {
    return {image, "12:00:00", MacAddress({0, 0, 0, 0, 0, 1}), std::nullopt, std::uint32_t(i)};
}

TEST(RequestHistory, ColumnsAndRoles) {
    CRequestHistoryModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.AppendRequestRow(row(7, CRequestHistoryModel::ImageMakerDevice));
    const QStringList headers = {"Type",       "Time",           "Ethernet Address(MAC)",
                                 "IP Address", "Transaction ID", "Message",
                                 "Answer"};
    for (int c = 0; c < headers.size(); ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "");
    EXPECT_EQ(model.data(model.index(0, 0), CRequestHistoryModel::ImageIndexRole).toInt(), 1);
    EXPECT_FALSE(model.data(model.index(0, 1), CRequestHistoryModel::ImageIndexRole).isValid());
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "00-00-00-00-00-01");
    EXPECT_EQ(model.data(model.index(0, 3)).toString(), "") << "no address to show";
    EXPECT_EQ(model.data(model.index(0, 4)).toString(), "7");
    EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}

// A full list drops its oldest 4,096 rows in one removal, which the views follow; the
// rest stays in order and the new row comes last.
TEST(RequestHistory, FullListDropsItsOldestRowsInOneStep) {
    CRequestHistoryModel model;
    for (int i = 0; i < CRequestHistoryModel::kMaxRows; ++i)
        EXPECT_EQ(model.AppendRequestRow(row(i)), i);
    EXPECT_EQ(model.count(), 65536);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    CRequestHistoryModel::Row last = row(-1);
    last.m_nInterfaceIndex = 5;
    EXPECT_EQ(model.AppendRequestRow(last), 61440);
    EXPECT_EQ(model.count(), 61441);
    EXPECT_EQ(model.row(0).m_nTransactionId, 4096u);
    EXPECT_EQ(model.row(61439).m_nTransactionId, 65535u);
    EXPECT_EQ(model.row(61440).m_nTransactionId, std::uint32_t(-1));
    EXPECT_EQ(model.row(61440).m_nInterfaceIndex, 5);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 4095);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 61440);

    // The next 4,095 rows fit; the one after drops 4,096 again.
    for (int i = 0; i < 4095; ++i)
        model.AppendRequestRow(row(100000 + i));
    EXPECT_EQ(model.count(), 65536);
    EXPECT_EQ(removed.count(), 1);
    model.AppendRequestRow(row(-2));
    EXPECT_EQ(model.count(), 61441);
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(model.row(0).m_nTransactionId, 8192u);
}

// Batching, as the window has it: the rows are kept at once but views learn of them in one
// insertion per frame, in order; a full list announces what waits before its oldest rows go.
TEST(RequestHistory, BatchedRowsReachViewsOncePerFrameInOrder) {
    CRequestHistoryModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetBatching(true);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(model.AppendRequestRow(row(i)), i);
    EXPECT_EQ(model.count(), 1000) << "kept at once";
    EXPECT_EQ(model.rowCount(), 0) << "announced with the frame";
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inserted.count() > 0; }));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 999);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(model.data(model.index(i, 4)).toString(), QString::number(i));

    // Fill to the brim with rows still waiting, then one more: the waiting rows are announced,
    // then the oldest 4,096 go, and the new row waits for the next frame.
    for (int i = 1000; i < CRequestHistoryModel::kMaxRows; ++i)
        model.AppendRequestRow(row(i));
    EXPECT_EQ(inserted.count(), 1);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    EXPECT_EQ(model.AppendRequestRow(row(-1)), 61440);
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[1][1].toInt(), 1000);
    EXPECT_EQ(inserted[1][2].toInt(), 65535);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][2].toInt(), 4095);
    EXPECT_EQ(model.rowCount(), 61440);
    EXPECT_EQ(model.count(), 61441);
    model.AnnounceRows();
    EXPECT_EQ(model.rowCount(), 61441);
    EXPECT_EQ(model.text(0, CRequestHistoryModel::ColTransactionId), "4096");
    EXPECT_EQ(model.text(61440, CRequestHistoryModel::ColTransactionId),
              QString::number(std::uint32_t(-1)));

    // Turning batching off announces what waits; a clear forgets it.
    model.AppendRequestRow(row(1));
    model.SetBatching(false);
    EXPECT_EQ(model.rowCount(), model.count());
    model.SetBatching(true);
    model.AppendRequestRow(row(2));
    model.ClearRequestRows();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.HasUnannouncedRows());
}

} // namespace
