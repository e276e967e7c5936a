#include "core/CSetupListModel.h"
#include "support/QtPrinters.h"
#include "support/TableRows.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

using tablerows::Ip;
using tablerows::Mac;
using tablerows::ShownRow;

tablerows::Texts entry(int i) {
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

// The row holds values; what it shows is made from them: a MAC in its one form whichever
// way it was written, and a blank mask and gateway (a row made before any interface was
// chosen) as empty texts, not 0.0.0.0.
TEST_F(SetupListTest, AppendNumbersRowsAndKeepsAllSixTexts) {
    tablerows::Append(model, entry(1), "4046586826");
    tablerows::Append(model, {"A-1B-2C-3D-4E-5F", "192.168.0.9", "255.0.0.0", "0.0.0.0"}, "17");
    tablerows::Append(model, {"0a:1b:2c:3d:4e:60", "192.168.0.10", "", ""}, "4294967295");
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(ShownRow(model, 1), (tablerows::Shown{"2", "0A-1B-2C-3D-4E-5F", "192.168.0.9",
                                                    "255.0.0.0", "0.0.0.0", "17"}));
    EXPECT_EQ(ShownRow(model, 2),
              (tablerows::Shown{"3", "0A-1B-2C-3D-4E-60", "192.168.0.10", "", "", "4294967295"}));
    EXPECT_TRUE(model.row(2).m_mask.isBlank() && model.row(2).m_gateway.isBlank());
    EXPECT_EQ(model.row(2).m_gateway.address(), Ipv4Address()) << "a reply carries 0.0.0.0";
    EXPECT_EQ(model.data(model.index(0, 5)).toString(), "4046586826");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Ethernet Address(MAC)");
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), "Transaction ID");
}

TEST_F(SetupListTest, RemoveAndRenumber) {
    for (int i = 1; i <= 3; ++i)
        tablerows::Append(model, entry(i), "1");
    model.RemoveSetupRow(1);
    model.RenumberSetupRows();
    EXPECT_EQ(numbers(model), QStringList({"1", "2"}));
    EXPECT_EQ(model.text(1, CSetupListModel::ColIp), "10.0.0.3");

    model.RemoveSetupRow(5); // out of range: nothing happens
    model.RemoveSetupRow(-1);
    EXPECT_EQ(model.count(), 2);

    model.ClearSetupRows();
    tablerows::Append(model, entry(9), "1");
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
            const QString mac = entry(i).mac;
            const QString ip = entry(i).ip;
            EXPECT_EQ(model.RowsWithMac(Mac(mac)), scan(CSetupListModel::ColMac, mac))
                << step << " " << i;
            EXPECT_EQ(model.RowsWithIp(Ip(ip)), scan(CSetupListModel::ColIp, ip))
                << step << " " << i;
        }
    };
    // Rows 0..5 with the MACs 1, 2, 1, 3, 1, 4: one MAC in three rows.
    for (int i : {1, 2, 1, 3, 1, 4})
        tablerows::Append(model, entry(i), "1");
    EXPECT_EQ(model.RowsWithMac(Mac(entry(1).mac)), std::vector<int>({0, 2, 4}));
    agree("appended");
    model.RemoveSetupRow(0);
    EXPECT_EQ(model.RowsWithMac(Mac(entry(1).mac)), std::vector<int>({1, 3}));
    agree("first removed");
    model.RemoveSetupRow(model.count() - 1);
    model.RemoveSetupRow(2);
    agree("more removed");
    // Rows now hold the MACs 2, 1, 1. A row given new texts leaves its old MAC and IP and
    // joins the new ones in row order: here in front of the rows already there.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QString number = model.text(0, CSetupListModel::ColNumber);
    tablerows::Replace(model, 0, entry(1), "77");
    EXPECT_EQ(ShownRow(model, 0), (tablerows::Shown{number, entry(1).mac, entry(1).ip,
                                                    "255.255.255.0", "10.0.0.254", "77"}));
    EXPECT_EQ(model.RowsWithMac(Mac(entry(1).mac)), std::vector<int>({0, 1, 2}));
    EXPECT_TRUE(model.RowsWithMac(Mac(entry(2).mac)).empty());
    agree("replaced");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, CSetupListModel::ColMac));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(0, CSetupListModel::ColTransactionId));
    tablerows::Replace(model, 1, entry(4), "1");
    EXPECT_EQ(model.RowsWithMac(Mac(entry(1).mac)), std::vector<int>({0, 2}));
    agree("replaced in the middle");
    tablerows::Replace(model, 3, entry(5), "1"); // out of range: nothing happens
    EXPECT_EQ(changed.count(), 2);
    model.ClearSetupRows();
    EXPECT_TRUE(model.RowsWithMac(Mac(entry(1).mac)).empty());
    tablerows::Append(model, entry(3), "1");
    EXPECT_EQ(model.RowsWithMac(Mac(entry(3).mac)), std::vector<int>({0}));
    agree("cleared and appended");
    // A MAC is compared whole, as the six octets it is. It cannot stand in the table as a
    // lower-case text or with a one-digit octet, which a request's MAC text would never
    // equal: the table shows every MAC in the one form a request's has.
    tablerows::Append(model, {"0a-1b-2c-3d-4e-5f", "10.0.0.99", "", ""}, "1");
    EXPECT_EQ(model.RowsWithMac(Mac("0A-1B-2C-3D-4E-5F")), std::vector<int>({1}));
    EXPECT_EQ(model.text(1, CSetupListModel::ColMac), "0A-1B-2C-3D-4E-5F");
    EXPECT_TRUE(model.RowsWithMac(Mac("0A-1B-2C-3D-4E-5E")).empty());
    EXPECT_TRUE(model.RowsWithMac(Mac("1B-2C-3D-4E-5F-0A")).empty());
}

TEST_F(SetupListTest, FirstSelectedRowIsTheLowestSelectedIndex) {
    EXPECT_EQ(model.FirstSelectedSetupRow(), -1);
    for (int i = 1; i <= 4; ++i)
        tablerows::Append(model, entry(i), "1");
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
    tablerows::Append(model, entry(1), "1");
    model.SelectRow(0);
    CSetupListModel::Contents copy = model.CopyContents();
    tablerows::Append(copy, entry(2), "2");
    tablerows::Append(copy, {"00-00-00-00-00-01", "10.0.0.3", "", ""},
                      "3"); // a second row for a MAC
    EXPECT_EQ(copy.FindConflict(Mac("00-00-00-00-00-02"), Ip("10.0.0.9")).m_nMacRow, 1);
    EXPECT_EQ(model.count(), 1) << "the model is untouched until it takes the copy back";
    EXPECT_TRUE(model.RowsWithIp(Ip("10.0.0.2")).empty());

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(model.AppendFrom(std::move(copy)));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(numbers(model), QStringList({"1", "2", "3"}));
    EXPECT_EQ(model.text(2, CSetupListModel::ColTransactionId), "3");
    EXPECT_EQ(model.RowsWithMac(Mac("00-00-00-00-00-01")), std::vector<int>({0, 2}));
    EXPECT_EQ(model.RowsWithIp(Ip("10.0.0.2")), std::vector<int>({1}));
    EXPECT_EQ(model.FirstSelectedSetupRow(), 0) << "the selection stays";

    const std::function<void()> changes[] = {
        [&] { tablerows::Append(model, entry(7), "1"); },
        [&] { model.RemoveSetupRow(0); },
        [&] { tablerows::Replace(model, 0, entry(8), "1"); },
        [&] { model.RenumberSetupRows(); },
        [&] { model.ClearSetupRows(); },
    };
    for (const auto& change : changes) {
        CSetupListModel::Contents stale = model.CopyContents();
        tablerows::Append(stale, entry(9), "9");
        change();
        const int rows = model.count();
        EXPECT_FALSE(model.AppendFrom(std::move(stale)));
        EXPECT_EQ(model.count(), rows);
        EXPECT_TRUE(model.RowsWithIp(Ip("10.0.0.9")).empty());
    }
    // A copy with nothing appended changes nothing.
    EXPECT_TRUE(model.AppendFrom(model.CopyContents()));

    // A status is no binding: it may change while a copy is filled, and keeps its new text.
    tablerows::Append(model, entry(1), "1");
    CSetupListModel::Contents filled = model.CopyContents();
    tablerows::Append(filled, entry(2), "2");
    model.SetStatusText(0, "online");
    ASSERT_TRUE(model.AppendFrom(std::move(filled)));
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.text(0, CSetupListModel::ColStatus), "online");
    EXPECT_EQ(model.RowsWithIp(Ip("10.0.0.2")), std::vector<int>({1}));
}

} // namespace
