#include "core/CRequestHistoryModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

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

} // namespace
