#include "core/CDeviceTableCommands.h"
#include "core/CTarnwickModel.h"
#include "support/QtPrinters.h"
#include "support/RecordingSender.h"
#include "support/TableRows.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

class SetupListUndoTest : public ::testing::Test {
protected:
    void SetUp() override { model.SetSender(&sender); }
    void bind(int n, const QString& xid = "4046586826") {
        tablerows::Append(list(),
                          {QStringLiteral("02-54-57-00-00-%1").arg(n, 2, 10, QChar('0')),
                           QStringLiteral("10.0.0.%1").arg(n), "255.0.0.0", "10.0.0.254"},
                          xid);
    }
    CSetupListModel& list() { return model.setupList(); }
    CSetupListUndo& undo() { return model.setupUndo(); }
    // "number:ip" per row, which shows both the order and the numbering.
    QStringList rows() {
        QStringList out;
        for (int i = 0; i < list().count(); ++i)
            out << list().text(i, CSetupListModel::ColNumber) + ":" +
                       list().text(i, CSetupListModel::ColIp);
        return out;
    }

    CTarnwickModel model;
    RecordingSender sender;
    QAbstractItemModelTester tester{&model.setupList(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// Clear, a scattered delete and both resets remove rows at once; Undo puts the newest removal
// back first, each row at its place and numbered again, and the rows answer requests again.
TEST_F(SetupListUndoTest, EachRemovalComesBackWhereItWas) {
    for (int n = 1; n <= 5; ++n)
        bind(n);
    list().SetStatusText(1, "online 10:00:00 (EtherNet/IP)");
    const QStringList all = rows();

    EXPECT_EQ(undo().Remove({3, 1, 3, 99}, "Delete Device"), 2);
    EXPECT_EQ(rows(), (QStringList{"1:10.0.0.1", "2:10.0.0.3", "3:10.0.0.5"}));
    EXPECT_EQ(undo().UndoText(), "Delete Device: 2 bindings");

    EXPECT_EQ(undo().Clear("Clear History"), 3);
    EXPECT_EQ(list().count(), 0);
    EXPECT_EQ(undo().UndoText(), "Clear History: 3 bindings");

    CSetupListUndo::Outcome outcome = undo().Undo();
    EXPECT_EQ(outcome.m_nRestored, 3);
    EXPECT_EQ(outcome.m_strText, "3 bindings put back (Clear History)");
    EXPECT_EQ(rows(), (QStringList{"1:10.0.0.1", "2:10.0.0.3", "3:10.0.0.5"}));

    outcome = undo().Undo();
    EXPECT_EQ(outcome.m_strText, "2 bindings put back (Delete Device)");
    EXPECT_EQ(rows(), all);
    EXPECT_TRUE(list().text(1, CSetupListModel::ColStatus).isEmpty())
        << "a status belongs to the look that made it";
    EXPECT_FALSE(undo().CanUndo());
    EXPECT_EQ(undo().Undo().m_nRestored, 0);

    // Put back, the rows are bindings again: the lookup finds them.
    EXPECT_EQ(list().RowsWithMac(tablerows::Mac("02-54-57-00-00-04")), std::vector<int>{3});
}

TEST_F(SetupListUndoTest, ResetsAreUndoneToo) {
    for (int n = 1; n <= 3; ++n)
        bind(n);
    // Device 1 holds a second address, as an assignment from a request can leave it.
    tablerows::Append(list(), {"02-54-57-00-00-01", "10.0.0.9", "255.0.0.0", ""}, "7");
    CDeviceTableCommands commands(model);
    EXPECT_EQ(commands.ResetDevice(MacAddress({0x02, 0x54, 0x57, 0, 0, 1})), 2);
    EXPECT_EQ(rows(), (QStringList{"1:10.0.0.2", "2:10.0.0.3"}));
    ASSERT_EQ(sender.sent.size(), 1u) << "the reset went out as always";

    list().SelectRow(1);
    EXPECT_TRUE(commands.ResetSelected());
    EXPECT_EQ(rows(), QStringList{"1:10.0.0.2"});
    EXPECT_EQ(sender.sent.size(), 2u);

    EXPECT_EQ(undo().Undo().m_strText, "1 binding put back (Reset with Network Default)");
    EXPECT_EQ(undo().Undo().m_nRestored, 2);
    EXPECT_EQ(rows(), (QStringList{"1:10.0.0.1", "2:10.0.0.2", "3:10.0.0.3", "4:10.0.0.9"}));
    EXPECT_EQ(sender.sent.size(), 2u) << "Undo sends nothing";
}

// An address bound again since the removal stays with its new device: the table holds each
// IP address once. The rest of the removal comes back.
TEST_F(SetupListUndoTest, AddressBoundAgainStaysWithItsNewDevice) {
    for (int n = 1; n <= 3; ++n)
        bind(n);
    undo().Clear("Clear History");
    tablerows::Append(list(), {"00-1A-2B-3C-4D-5E", "10.0.0.2", "255.0.0.0", ""}, "4046586826");
    const CSetupListUndo::Outcome outcome = undo().Undo();
    EXPECT_EQ(outcome.m_nRestored, 2);
    EXPECT_EQ(outcome.m_nRefused, 1);
    EXPECT_EQ(outcome.m_strText, "2 bindings put back (Clear History); 1 binding not: their "
                                 "addresses are bound again");
    EXPECT_EQ(rows(), (QStringList{"1:10.0.0.1", "2:10.0.0.2", "3:10.0.0.3"}));
    EXPECT_EQ(list().text(1, CSetupListModel::ColMac), "00-1A-2B-3C-4D-5E");
}

TEST_F(SetupListUndoTest, OnlyTheNewestRemovalsAreKept) {
    for (int n = 1; n <= CSetupListUndo::kMaxSteps + 2; ++n)
        bind(n);
    for (int n = 0; n < CSetupListUndo::kMaxSteps + 2; ++n)
        undo().Remove({0}, "Delete Device");
    int undone = 0;
    while (undo().CanUndo() && undone < 100) {
        undo().Undo();
        ++undone;
    }
    EXPECT_EQ(undone, CSetupListUndo::kMaxSteps);
    EXPECT_EQ(list().count(), CSetupListUndo::kMaxSteps);
    EXPECT_EQ(list().text(0, CSetupListModel::ColIp), "10.0.0.3") << "the two oldest are gone";
}

} // namespace
