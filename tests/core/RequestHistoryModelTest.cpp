#include "core/CRequestHistoryModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

CRequestHistoryModel::Row row(int i, int image = CRequestHistoryModel::ImageOtherMaker) {
    return {image, "12:00:00", "00-00-00-00-00-01", "", QString::number(i)};
}

TEST(RequestHistory, ColumnsAndRoles) {
    CRequestHistoryModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.AppendRequestRow(row(7, CRequestHistoryModel::ImageMakerDevice));
    const QStringList headers = {"Type", "Time", "Ethernet Address(MAC)", "IP Address",
                                 "Transaction ID"};
    for (int c = 0; c < headers.size(); ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "");
    EXPECT_EQ(model.data(model.index(0, 0), CRequestHistoryModel::ImageIndexRole).toInt(), 1);
    EXPECT_FALSE(model.data(model.index(0, 1), CRequestHistoryModel::ImageIndexRole).isValid());
    EXPECT_EQ(model.data(model.index(0, 4)).toString(), "7");
    EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}

TEST(RequestHistory, FullListIsEmptiedBeforeTheNextRow) {
    CRequestHistoryModel model;
    for (int i = 0; i < CRequestHistoryModel::kMaxRows; ++i)
        EXPECT_EQ(model.AppendRequestRow(row(i)), i);
    EXPECT_EQ(model.count(), 65536);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    EXPECT_EQ(model.AppendRequestRow(row(-1)), 0);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(model.row(0).m_strTransactionId, "-1");
}

} // namespace
