/*
 * Runs ip and waits for it, keeping at most one remembered address: Apply takes off the one it
 * added earlier, adds the new one, then sets the default route. m_strApplied carries that address
 * from one call to the next.
 */
#include "CSimAddressApplier.h"

#include <QHostAddress>
#include <QProcess>

CSimAddressApplier::CSimAddressApplier(const QString& interfaceName, QObject* parent)
    : QObject(parent), m_strInterface(interfaceName) {}

int CSimAddressApplier::PrefixLength(const QString& mask) {
    QHostAddress a;
    if (mask.isEmpty() || !a.setAddress(mask) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return 32;
    const quint32 v = a.toIPv4Address();
    int n = 0;
    while (n < 32 && (v & (0x80000000u >> n)))
        ++n;
    return n == 0 ? 32 : n;
}

void CSimAddressApplier::Apply(const QString& ip, const QString& mask, const QString& gateway) {
    if (!m_strApplied.isEmpty()) {
        runIp({QStringLiteral("addr"), QStringLiteral("del"), m_strApplied, QStringLiteral("dev"),
               m_strInterface});
        m_strApplied.clear();
    }
    if (ip.isEmpty())
        return;
    const QString cidr = QStringLiteral("%1/%2").arg(ip).arg(PrefixLength(mask));
    if (!runIp({QStringLiteral("addr"), QStringLiteral("add"), cidr, QStringLiteral("dev"),
                m_strInterface}))
        return;
    // Remembered only once the add has worked, so a later call does not try to delete an address
    // that was refused.
    m_strApplied = cidr;
    emit message(QStringLiteral("%1 is now on %2").arg(cidr, m_strInterface));
    if (!gateway.isEmpty() && gateway != u"0.0.0.0")
        runIp({QStringLiteral("route"), QStringLiteral("replace"), QStringLiteral("default"),
               QStringLiteral("via"), gateway, QStringLiteral("dev"), m_strInterface});
}

bool CSimAddressApplier::runIp(const QStringList& arguments) {
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), arguments);
    // Blocks the caller for up to five seconds; a program that cannot be started also ends up here
    // as a failure.
    const bool ok =
        ip.waitForFinished(5000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    if (!ok)
        emit message(QStringLiteral("ip %1 failed: %2")
                         .arg(arguments.join(u' '),
                              QString::fromLocal8Bit(ip.readAll()).trimmed() + ip.errorString()));
    return ok;
}
