/*
 * Runs CHeadlessServer inside the test process on the table from bindingrule::file() and compares
 * its standard error and the rows left in the model with what bindingrule::cases() predicts. SetUp
 * writes the table to plan.csv, and serve() starts and stops one server on it. The model belongs
 * to the fixture and outlives each server, so its rows can be read after serve() returns and must
 * be cleared between two runs.
 */
#include "app/CHeadlessServer.h"
#include "core/BindingCheck.h"
#include "core/CTarnwickModel.h"
#include "support/BindingRuleCases.h"
#include "support/FakeHostNetwork.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The server without a window loads the binding rule's table: what the window would ask
// about is refused, line and reason on standard error, unless --accept-warnings is given;
// then it is served and named.
class HeadlessBindingRuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        host.adapters = {
            FakeHostNetwork::adapter("eth0", 2, "192.168.0.2", "255.255.255.0", "192.168.0.1")};
        // f is local, so it is flushed and closed when SetUp returns, before a server opens the
        // file.
        QFile f(dir.filePath("plan.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bindingrule::file());
    }

    // Starts and stops a server on loopback; returns its standard error, line by line.
    QStringList serve(bool acceptWarnings) {
        // The server writes its messages to this temporary file, which is deleted when closed.
        // EXPECT is used here because ASSERT can only return from a void function.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
        EXPECT_TRUE(err);
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        EXPECT_GE(out, 0);
        {
            // The inner block destroys the server before its output descriptor is closed and its
            // messages are read back.
            CHeadlessServer server(model, out, err.get());
            CHeadlessServer::Options options;
            options.m_strBindingsPath = dir.filePath("plan.csv");
            options.m_endpoints = UdpEndpoints::Loopback();
            options.m_bAcceptWarnings = acceptWarnings;
            EXPECT_TRUE(server.Start(options));
            server.Stop();
        }
        ::close(out);
        std::fflush(err.get());
        std::rewind(err.get());
        QByteArray text;
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, err.get()))
            text.append(buffer, qsizetype(got));
        return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    FakeHostNetwork host;
    // Declared after host, whose address it takes: host is built first and destroyed last.
    CTarnwickModel model{&host};
};

TEST_F(HeadlessBindingRuleTest, DoubtedRowsAreRefusedUnlessWarningsAreAccepted) {
    const std::vector<bindingrule::Case> cases = bindingrule::cases();
    QStringList refusals, taken;
    QStringList clean;
    for (int i = 0; i < int(cases.size()); ++i) {
        // Only %1 is filled here. The %2 stays in the text and takes the reason further down, so
        // refusals and taken share one template.
        const QString line = QStringLiteral("line %1: %2").arg(bindingrule::lineOf(i));
        if (cases[i].findings.isEmpty()) {
            clean << cases[i].ip;
            continue;
        }
        const QString reason = bindingcheck::FindingsReason(cases[i].findings);
        refusals << QStringLiteral("tarnwick: plan.csv: ") + line.arg(reason);
        taken << QStringLiteral("tarnwick: plan.csv: taken with a doubt: ") + line.arg(reason);
    }
    // Called after each run, it reads the addresses from the model in row order.
    const auto servedIps = [&] {
        QStringList ips;
        for (int r = 0; r < model.setupList().count(); ++r)
            ips << model.setupList().text(r, CSetupListModel::ColIp);
        return ips;
    };

    const QStringList refusing = serve(false);
    for (const QString& line : refusals)
        EXPECT_TRUE(refusing.contains(line)) << line.toStdString();
    EXPECT_TRUE(refusing.contains(
        QStringLiteral("tarnwick: plan.csv: %1 rows refused for a doubt only; --accept-warnings "
                       "takes them")
            .arg(refusals.size())));
    // With 10 cases of which 4 are doubted, this expects 6 loaded and 4 refused; the second run
    // then expects 10 and 0.
    EXPECT_TRUE(refusing.contains(QStringLiteral("tarnwick: %1 bindings loaded, %2 rows refused")
                                      .arg(clean.size())
                                      .arg(refusals.size())));
    EXPECT_EQ(servedIps(), clean);

    // Without this the rows of the first run would still be in the model when the same file is
    // loaded again.
    model.setupList().ClearSetupRows();
    const QStringList accepting = serve(true);
    for (const QString& line : taken)
        EXPECT_TRUE(accepting.contains(line)) << line.toStdString();
    // contains() compares whole lines, so the accepted form, with "taken with a doubt" in the
    // middle, does not count as a refusal.
    for (const QString& line : refusals)
        EXPECT_FALSE(accepting.contains(line)) << line.toStdString();
    EXPECT_TRUE(accepting.contains(
        QStringLiteral("tarnwick: %1 bindings loaded, 0 rows refused").arg(cases.size())));
    EXPECT_EQ(servedIps().size(), int(cases.size()));
}

} // namespace
