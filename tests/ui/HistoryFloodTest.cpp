// A storm of requests against the main window: the list learns of them in a few insertions,
// every row arrives in order, and the list still follows the newest; requests spread over
// several frames reach the list and the status line at the same ticks.
#include "support/FakeHostNetwork.h"
#include "support/RecordingMessageSink.h"
#include "ui/CStatusLine.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The main window serving on loopback, with its request history list.
class HistoryFlood : public ::testing::Test {
protected:
    // A failed ASSERT here is fatal, so the test body does not run and can use list without
    // checking it for null.
    void SetUp() override {
        ASSERT_TRUE(window.OnInitDialog());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.OnStartBootp();
        list = window.findChild<QTableView*>(QStringLiteral("requestHistoryList"));
        ASSERT_NE(list, nullptr);
    }

    // The members depend on their order: the model takes the address of host, and the window holds
    // on to the model and messages, so each is built after what it uses and destroyed before it.
    struct Host : FakeHostNetwork {
        Host() { adapters = {adapter("eth0", 2, "10.0.0.2", "255.0.0.0")}; }
    } host;
    CTarnwickModel model{&host};
    RecordingMessageSink messages;
    CTarnwickDlg window{model, messages, UdpEndpoints::Loopback()};
    QTableView* list = nullptr;
};

TEST_F(HistoryFlood, ThousandRequestsInOneTurnReachTheListInAFewInsertions) {
    QAbstractItemModel* shown = list->model();
    QSignalSpy inserted(shown, &QAbstractItemModel::rowsInserted);
    const auto* status = window.findChild<CStatusLine*>();
    ASSERT_NE(status, nullptr);

    constexpr int kRequests = 1000;
    // A BOOTP request by its fixed offsets: op 1 in byte 0, Ethernet in byte 1, and the client's
    // MAC from byte 28, of which the loop varies the last two bytes.
    std::vector<std::uint8_t> request(300, 0);
    request[0] = 1;
    request[1] = 1;
    request[28] = 0x02;
    for (int i = 0; i < kRequests; ++i) {
        // Each request gets a MAC of its own that tells its place: i = 999 is 0x03E7, so its row
        // must read 02-00-00-00-03-E7.
        request[32] = std::uint8_t(i >> 8);
        request[33] = std::uint8_t(i);
        // The loop never returns to the event loop, so no timer can fire between two requests.
        model.TakeInDatagram(request.data(), request.size(), 0);
    }
    EXPECT_EQ(model.requestHistory().count(), kRequests);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->rowCount() == kRequests; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status->IsUpdatePending(); }));
    QApplication::processEvents();

    EXPECT_LE(inserted.count(), 2) << "the list is told once per frame, not once per request";
    int next = 0;
    // rowsInserted carries the parent, the first and the last row. Insertions of rows 0 to 0 and 1
    // to 999 would take next from 0 to 1 to 1000; a gap or an overlap fails the check.
    for (const QList<QVariant>& call : inserted) {
        EXPECT_EQ(call[1].toInt(), next) << "insertions follow each other";
        next = call[2].toInt() + 1;
    }
    EXPECT_EQ(next, kRequests);
    for (int i = 0; i < kRequests; ++i)
        ASSERT_EQ(shown->index(i, 2).data().toString(), QStringLiteral("02-00-00-00-%1-%2")
                                                            .arg(i >> 8, 2, 16, QLatin1Char('0'))
                                                            .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                                                            .toUpper())
            << "row " << i;
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("1000 requests heard")));
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(shown->index(kRequests - 1, 1))))
        << "the list follows the newest row";
}

TEST_F(HistoryFlood, ListAndStatusLineShowNewRequestsAtTheSameTick) {
    const auto* status = window.findChild<CStatusLine*>();
    ASSERT_NE(status, nullptr);

    // Told after the list and the status line, at every tick: both show the same requests.
    int ticks = 0;
    QStringList mismatches;
    // Direct slots run in the order they were connected, and the window connected its own in
    // SetUp, before this one.
    QObject::connect(&model.frameClock(), &CFrameClock::tick, [&] {
        ++ticks;
        const int rows = list->model()->rowCount();
        // The leading space keeps a count from matching the tail of a longer one: 5 rows must not
        // pass on "15 requests heard".
        const QString heard =
            QStringLiteral(" %1 request%2 heard").arg(rows).arg(rows == 1 ? "" : "s");
        if (status->IsUpdatePending() || !window.StatusText().contains(heard))
            mismatches << QStringLiteral("%1 rows: %2").arg(rows).arg(window.StatusText());
    });

    std::vector<std::uint8_t> request(300, 0);
    request[0] = 1;
    request[1] = 1;
    request[28] = 0x02;
    constexpr int kRequests = 40;
    for (int i = 0; i < kRequests; ++i) {
        request[33] = std::uint8_t(i);
        model.TakeInDatagram(request.data(), request.size(), 0);
        // qWait runs the event loop, so ticks come between requests: ten waits of 25 ms part the
        // groups, and the 3 ms waits keep the rest close together.
        QTest::qWait(i % 4 == 0 ? 25 : 3);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == kRequests; }));
    // Once no tick is scheduled, the last one has been counted and compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.frameClock().IsScheduled(); }));
    EXPECT_GE(ticks, 2) << "the requests came over several frames";
    EXPECT_LT(ticks, kRequests) << "requests close together share a frame";
    EXPECT_TRUE(mismatches.isEmpty()) << mismatches.join(QLatin1Char('\n')).toStdString();
}

} // namespace
