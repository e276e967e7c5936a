// Feeds arbitrary bytes to the bindings import as a file's content, then checks what the
// table may hold afterwards: MACs in the request form, IPs unique, lookups in step with the
// rows, and an export that reads back as the same rows. The same bytes are then the window's
// kept device table, loaded as at start-up: the load holds the same rules and never writes.
#include "core/CBindingsImport.h"
#include "core/CBindingsStore.h"
#include "core/CSetupListModel.h"
#include "core/CTableExport.h"

#include <QCoreApplication>
#include <QFile>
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

    const QString keptPath = dir.filePath(QStringLiteral("bindings.csv"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile file(keptPath);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(bytes) == bytes.size());
    }
    CSetupListModel kept;
    {
        CBindingsStore store(kept, keptPath);
        store.Load();
        QCoreApplication::processEvents();
        check(!store.Unsaved());
    }
    QSet<QString> keptIps;
    for (int i = 0; i < kept.count(); ++i) {
        const QString& mac = kept.text(i, CSetupListModel::ColMac);
        check(mac.size() == 17 && mac == mac.toUpper());
        check(!keptIps.contains(kept.text(i, CSetupListModel::ColIp)));
        keptIps.insert(kept.text(i, CSetupListModel::ColIp));
    }
    QFile after(keptPath);
    check(after.open(QIODevice::ReadOnly) && after.readAll() == bytes);
    return 0;
}
