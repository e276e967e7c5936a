#include "DiscoverCommand.h"

#include "common/TerminalText.h"
#include "core/CTableExport.h"
#include "net/DiscoveryRange.h"

#include <QCoreApplication>

#include <cmath>

namespace discovercommand {

namespace {

QByteArray hex(unsigned value, int digits) {
    return "0x" + QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}

} // namespace

QByteArray Line(const DiscoveredDevice& d) {
    QByteArrayList fields;
    fields << d.m_ip.toText().toLatin1() << CTableExport::CsvField(d.ProtocolText())
           << CTableExport::SpreadsheetField(terminaltext::Escaped(d.m_strProductName));
    if (d.m_bEtherNetIp) {
        fields << QByteArray::number(d.m_wVendorId) << QByteArray::number(d.m_wDeviceType)
               << QByteArray::number(d.m_wProductCode);
    } else {
        fields << QByteArray() << QByteArray() << QByteArray();
    }
    fields << CTableExport::SpreadsheetField(terminaltext::Escaped(d.m_strRevision));
    if (d.m_bEtherNetIp)
        fields << hex(d.m_dwSerialNumber, 8) << hex(d.m_wStatus, 4)
               << QByteArray::number(d.m_nState);
    else
        fields << QByteArray() << QByteArray() << QByteArray();
    fields << d.m_strMac.toLatin1() << (d.m_bOffLink ? "yes" : "no");
    return fields.join(',');
}

bool ReadOptions(const QString& seconds, bool secondsGiven, const QString& range,
                 CDeviceDiscovery::Options& options, QString* why) {
    if (secondsGiven) {
        bool ok = false;
        const double s = seconds.toDouble(&ok);
        if (!ok || !std::isfinite(s) || s < 0.1 || s > 60) {
            if (why)
                *why = QStringLiteral("--seconds needs a number of seconds from 0.1 to 60");
            return false;
        }
        options.m_nDurationMs = int(std::lround(s * 1000));
    }
    if (!range.isNull()) {
        QString reason;
        const auto addresses = discoveryrange::Parse(range, &reason);
        if (!addresses) {
            if (why)
                *why = QStringLiteral("--range %1: %2").arg(range, reason);
            return false;
        }
        options.m_range = *addresses;
    }
    return true;
}

int Run(const CDeviceDiscovery::Options& options, std::FILE* out, std::FILE* err) {
    CDeviceDiscovery discovery;
    QString error;
    // A host without a network to search finds nothing; that is an answer, not a failure.
    if (discovery.Start(options, &error)) {
        QObject::connect(&discovery, &CDeviceDiscovery::finished, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    } else {
        std::fprintf(err, "tarnwick: %s\n", terminaltext::Escaped(error).toLocal8Bit().constData());
    }
    std::fprintf(out, "%s\n", kHeader);
    for (const DiscoveredDevice& d : discovery.Devices())
        std::fprintf(out, "%s\n", Line(d).constData());
    std::fflush(out);
    return 0;
}

} // namespace discovercommand
