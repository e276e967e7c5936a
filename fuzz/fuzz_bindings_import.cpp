// Feeds arbitrary bytes to the bindings import as a file's content, then checks what the
// table may hold afterwards: MACs in the request form, IPs unique, lookups in step with the
// rows, and an export that reads back as the same rows.
#include "core/CBindingsImport.h"
#include "core/CSetupListModel.h"
#include "core/CTableExport.h"

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_bindings_import";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;

    CSetupListModel list;
    const CBindingsImport::Outcome outcome =
        CBindingsImport(list).ImportBytes(QByteArrayView(data, qsizetype(size)));
    check(outcome.m_bRead || list.count() == 0);
    check(outcome.m_nAdded == list.count());
    QSet<QString> ips;
    for (int i = 0; i < list.count(); ++i) {
        const QString& mac = list.text(i, CSetupListModel::ColMac);
        check(mac.size() == 17 && mac == mac.toUpper());
        const QString& ip = list.text(i, CSetupListModel::ColIp);
        check(!ips.contains(ip));
        ips.insert(ip);
        check(list.RowsWithMac(mac) == std::vector<int>{i});
    }
    (void)outcome.SummaryText(QStringLiteral("f.csv"));

    const QString path = dir.filePath(QStringLiteral("table.csv"));
    check(CTableExport::ExportSetupList(list, path));
    CSetupListModel again;
    check(CBindingsImport(again).ImportFile(path).m_nAdded == list.count());
    for (int i = 0; i < list.count(); ++i)
        check(again.row(i) == list.row(i));
    return 0;
}
