/*
 * Runs one search for devices and prints what it found as CSV. ReadOptions turns the option texts
 * into search options; Run starts the search, waits in the application's event loop until it
 * finishes, then prints the header and one Line per device. Line must append its fields in the
 * order of kHeader, since nothing else ties a value to its column.
 */
#include "DiscoverCommand.h"

#include "common/TerminalText.h"
#include "core/CTableExport.h"
#include "net/DiscoveryRange.h"
#include "wire/DeviceIdentityText.h"

#include <QCoreApplication>

#include <cmath>

namespace discovercommand {

QByteArray Line(const DiscoveredDevice& d) {
    const DeviceIdentity& id = d.m_identity;
    QByteArrayList fields;
    fields << d.m_ip.toText().toLatin1() << CTableExport::CsvField(d.ProtocolText())
           << CTableExport::SpreadsheetField(terminaltext::Escaped(id.productName));
    if (d.m_bEtherNetIp) {
        fields << QByteArray::number(id.vendorId) << QByteArray::number(id.deviceType)
               << QByteArray::number(id.productCode);
    } else {
        // Three empty fields keep the place of the numbers, so revision still lands in column
        // seven.
        fields << QByteArray() << QByteArray() << QByteArray();
    }
    fields << DeviceIdentityText::Revision(id).toLatin1();
    if (d.m_bEtherNetIp)
        fields << DeviceIdentityText::SerialNumber(id).toLatin1()
               << DeviceIdentityText::Status(id).toLatin1() << QByteArray::number(id.state);
    else
        fields << QByteArray() << QByteArray() << QByteArray();
    fields << DeviceIdentityText::Mac(id).toLatin1() << (d.m_bOffLink ? "yes" : "no");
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
        // Rounded, not cut off, because a product such as 1.001 * 1000 can land just below the
        // whole number.
        options.m_nDurationMs = int(std::lround(s * 1000));
    }
    // A null range means the option was not given and leaves m_range as it was.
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
        // Only this signal ends exec below, so finished has to come from the running loop, after
        // Start has returned.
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
