#include "core/CSetupListModel.h"
#include "support/QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

SetupEntry entry(int i) {
    return {QStringLiteral("00-00-00-00-00-%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("10.0.0.%1").arg(i), "255.255.255.0", "10.0.0.254"};
}

QStringList numbers(const CSetupListModel& m) {
    QStringList out;
    for (int i = 0; i < m.count(); ++i)
        out << m.text(i, CSetupListModel::ColNumber);
    return out;
}

class SetupListTest : public ::testing::Test {
protected:
    CSetupListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(SetupListTest, AppendNumbersRowsAndKeepsAllSixTexts) {
    model.AppendSetupRow(entry(1), "4046586826");
    model.AppendSetupRow({"A-1B-2C-3D-4E-5F", "192.168.0.9", "255.0.0.0", "0.0.0.0"}, "17");
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.row(1), (CSetupListModel::Row{"2", "A-1B-2C-3D-4E-5F", "192.168.0.9",
                                                  "255.0.0.0", "0.0.0.0", "17"}));
    EXPECT_EQ(model.data(model.index(0, 5)).toString(), "4046586826");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Ethernet Address(MAC)");
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), "Transaction ID");
}

TEST_F(SetupListTest, RemoveAndRenumber) {
    for (int i = 1; i <= 3; ++i)
        model.AppendSetupRow(entry(i), "1");
    model.RemoveSetupRow(1);
    model.RenumberSetupRows();
    EXPECT_EQ(numbers(model), QStringList({"1", "2"}));
    EXPECT_EQ(model.text(1, CSetupListModel::ColIp), "10.0.0.3");

    model.RemoveSetupRow(5); // out of range: nothing happens
    model.RemoveSetupRow(-1);
    EXPECT_EQ(model.count(), 2);

    model.ClearSetupRows();
    model.AppendSetupRow(entry(9), "1");
    EXPECT_EQ(numbers(model), QStringList({"1"}));
}

// The lookups by MAC and IP must name exactly the rows a full scan would find, in row
// order, after every kind of change.
TEST_F(SetupListTest, LookupsFollowAppendsRemovalsAndClears) {
    auto scan = [this](int column, const QString& text) {
        std::vector<int> rows;
        for (int i = 0; i < model.count(); ++i)
            if (model.text(i, column) == text)
                rows.push_back(i);
        return rows;
    };
    auto agree = [&](const char* step) {
        for (int i = 0; i < 6; ++i) {
            const QString mac = entry(i).m_strMac;
            const QString ip = entry(i).m_strIp;
            EXPECT_EQ(model.RowsWithMac(mac), scan(CSetupListModel::ColMac, mac))
                << step << " " << i;
            EXPECT_EQ(model.RowsWithIp(ip), scan(CSetupListModel::ColIp, ip)) << step << " " << i;
        }
    };
    // Rows 0..5 with the MACs 1, 2, 1, 3, 1, 4: one MAC in three rows.
    for (int i : {1, 2, 1, 3, 1, 4})
        model.AppendSetupRow(entry(i), "1");
    EXPECT_EQ(model.RowsWithMac(entry(1).m_strMac), std::vector<int>({0, 2, 4}));
    agree("appended");
    model.RemoveSetupRow(0);
    EXPECT_EQ(model.RowsWithMac(entry(1).m_strMac), std::vector<int>({1, 3}));
    agree("first removed");
    model.RemoveSetupRow(model.count() - 1);
    model.RemoveSetupRow(2);
    agree("more removed");
    // Rows now hold the MACs 2, 1, 1. A row given new texts leaves its old MAC and IP and
    // joins the new ones in row order: here in front of the rows already there.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QString number = model.text(0, CSetupListModel::ColNumber);
    model.ReplaceSetupRow(0, entry(1), "77");
    EXPECT_EQ(model.row(0), (CSetupListModel::Row{number, entry(1).m_strMac, entry(1).m_strIp,
                                                  "255.255.255.0", "10.0.0.254", "77"}));
    EXPECT_EQ(model.RowsWithMac(entry(1).m_strMac), std::vector<int>({0, 1, 2}));
    EXPECT_TRUE(model.RowsWithMac(entry(2).m_strMac).empty());
    agree("replaced");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, CSetupListModel::ColMac));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(0, CSetupListModel::ColTransactionId));
    model.ReplaceSetupRow(1, entry(4), "1");
    EXPECT_EQ(model.RowsWithMac(entry(1).m_strMac), std::vector<int>({0, 2}));
    agree("replaced in the middle");
    model.ReplaceSetupRow(3, entry(5), "1"); // out of range: nothing happens
    EXPECT_EQ(changed.count(), 2);
    model.ClearSetupRows();
    EXPECT_TRUE(model.RowsWithMac(entry(1).m_strMac).empty());
    model.AppendSetupRow(entry(3), "1");
    EXPECT_EQ(model.RowsWithMac(entry(3).m_strMac), std::vector<int>({0}));
    agree("cleared and appended");
    model.AppendSetupRow({"0A-1B-2C-3D-4E-5F", "10.0.0.99", "", ""}, "1");
    EXPECT_EQ(model.RowsWithMac("0A-1B-2C-3D-4E-5F"), std::vector<int>({1}));
    EXPECT_TRUE(model.RowsWithMac("0a-1b-2c-3d-4e-5f").empty()) << "exact texts only";
    EXPECT_TRUE(model.RowsWithMac("A-1B-2C-3D-4E-5F").empty());
}

TEST_F(SetupListTest, FirstSelectedRowIsTheLowestSelectedIndex) {
    EXPECT_EQ(model.FirstSelectedSetupRow(), -1);
    for (int i = 1; i <= 4; ++i)
        model.AppendSetupRow(entry(i), "1");
    EXPECT_EQ(model.FirstSelectedSetupRow(), -1);
    model.SelectRow(2);
    model.SelectRow(0);
    EXPECT_EQ(model.FirstSelectedSetupRow(), 0);
    model.SelectRow(0, false);
    EXPECT_EQ(model.FirstSelectedSetupRow(), 2);
    // A selection made through a view's selection model counts the same.
    model.selectionModel()->select(model.index(1, 3), QItemSelectionModel::Select);
    EXPECT_EQ(model.FirstSelectedSetupRow(), 1);
    // Removing a selected row moves the selection with the rows.
    model.RemoveSetupRow(1);
    EXPECT_EQ(model.FirstSelectedSetupRow(), 1) << "the former row 2 is now row 1";
    model.ClearSetupRows();
    EXPECT_EQ(model.FirstSelectedSetupRow(), -1);
}

// An import appends to a copy away from the model; taking the copy back is one insertion of
// the new rows, with the lookups of the copy. A copy of a table that has changed since is
// refused whole, whatever the change.
TEST_F(SetupListTest, CopyWithAppendedRowsComesBackAsOneInsertion) {
    model.AppendSetupRow(entry(1), "1");
    model.SelectRow(0);
    CSetupListModel::Contents copy = model.CopyContents();
    copy.Append(entry(2), "2");
    copy.Append({"00-00-00-00-00-01", "10.0.0.3", "", ""}, "3"); // a second row for a MAC
    EXPECT_EQ(copy.FindConflict("00-00-00-00-00-02", "10.0.0.9").m_nMacRow, 1);
    EXPECT_EQ(model.count(), 1) << "the model is untouched until it takes the copy back";
    EXPECT_TRUE(model.RowsWithIp("10.0.0.2").empty());

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(model.AppendFrom(std::move(copy)));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(numbers(model), QStringList({"1", "2", "3"}));
    EXPECT_EQ(model.text(2, CSetupListModel::ColTransactionId), "3");
    EXPECT_EQ(model.RowsWithMac("00-00-00-00-00-01"), std::vector<int>({0, 2}));
    EXPECT_EQ(model.RowsWithIp("10.0.0.2"), std::vector<int>({1}));
    EXPECT_EQ(model.FirstSelectedSetupRow(), 0) << "the selection stays";

    const std::function<void()> changes[] = {
        [&] { model.AppendSetupRow(entry(7), "1"); },
        [&] { model.RemoveSetupRow(0); },
        [&] { model.ReplaceSetupRow(0, entry(8), "1"); },
        [&] { model.RenumberSetupRows(); },
        [&] { model.ClearSetupRows(); },
    };
    for (const auto& change : changes) {
        CSetupListModel::Contents stale = model.CopyContents();
        stale.Append(entry(9), "9");
        change();
        const int rows = model.count();
        EXPECT_FALSE(model.AppendFrom(std::move(stale)));
        EXPECT_EQ(model.count(), rows);
        EXPECT_TRUE(model.RowsWithIp("10.0.0.9").empty());
    }
    // A copy with nothing appended changes nothing.
    EXPECT_TRUE(model.AppendFrom(model.CopyContents()));

    // A status is no binding: it may change while a copy is filled, and keeps its new text.
    model.AppendSetupRow(entry(1), "1");
    CSetupListModel::Contents filled = model.CopyContents();
    filled.Append(entry(2), "2");
    model.SetStatusText(0, "online");
    ASSERT_TRUE(model.AppendFrom(std::move(filled)));
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.text(0, CSetupListModel::ColStatus), "online");
    EXPECT_EQ(model.RowsWithIp("10.0.0.2"), std::vector<int>({1}));
}

} // namespace
