// Feeds arbitrary bytes to the bindings import as a file's content, through the same reader
// and rules as a file, but from memory, so a run costs no file system. It then checks what
// the table may hold afterwards: MACs in the request form, IPs unique, lookups in step with
// the rows, refusals in line order and bounded, and the export's text reading back as the
// same rows. The same bytes are then read as the window's kept device table is at start-up
// (a MAC may stand in several rows there), under the same checks.
#include "core/CBindingsImport.h"
#include "core/CSetupListModel.h"
#include "core/CTableExport.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void checkOutcome(const CBindingsImport::Outcome& outcome, const CSetupListModel& list) {
    check(outcome.m_bRead || (list.count() == 0 && outcome.RefusedCount() == 0));
    check(outcome.m_nAdded == list.count());
    check(outcome.m_refused.size() <= std::size_t(CBindingsImport::kMaxKeptRefusals));
    check(outcome.m_nRefusedUnlisted == 0 ||
          outcome.m_refused.size() == std::size_t(CBindingsImport::kMaxKeptRefusals));
    check(std::is_sorted(outcome.m_refused.begin(), outcome.m_refused.end(),
                         [](const auto& a, const auto& b) { return a.m_nLine <= b.m_nLine; }));
    QSet<QString> ips;
    for (int i = 0; i < list.count(); ++i) {
        const QString mac = list.text(i, CSetupListModel::ColMac);
        check(mac.size() == 17 &&
              std::none_of(mac.begin(), mac.end(), [](QChar c) { return c.isLower(); }));
        const QString ip = list.text(i, CSetupListModel::ColIp);
        check(!ips.contains(ip));
        ips.insert(ip);
        check(list.RowsWithIp(list.row(i).m_ip) == std::vector<int>{i});
        const std::vector<int>& macRows = list.RowsWithMac(list.row(i).m_mac);
        check(std::find(macRows.begin(), macRows.end(), i) != macRows.end());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_bindings_import";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // The tables live from run to run and are emptied after each: a model's selection and
    // its connections cost more to set up than a small file costs to read, and a run that
    // frees what it took is not run again in search of a leak.
    static CSetupListModel list, again, kept;
    const QByteArrayView bytes(data, qsizetype(size));

    const CBindingsImport::Outcome outcome = CBindingsImport(list).ImportBytes(bytes);
    checkOutcome(outcome, list);
    (void)outcome.SummaryText(QStringLiteral("f.csv"), 3);
    for (int i = 0; i < list.count(); ++i)
        check(list.RowsWithMac(list.row(i).m_mac) == std::vector<int>{i});

    check(CBindingsImport(again).ImportBytes(CTableExport::SetupListText(list)).m_nAdded ==
          list.count());
    for (int i = 0; i < list.count(); ++i)
        check(again.row(i) == list.row(i));

    checkOutcome(CBindingsImport(kept, CBindingsImport::Rule::SavedTable).ImportBytes(bytes), kept);
    check(kept.count() >= list.count());
    list.ClearSetupRows();
    again.ClearSetupRows();
    kept.ClearSetupRows();
    return 0;
}
