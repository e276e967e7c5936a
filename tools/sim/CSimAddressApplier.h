#pragma once

#include <QObject>
#include <QString>

// Puts the device's address on a host interface with ip(8), so that a device running in a
// network namespace becomes reachable at the address BOOTP gave it. ip is started with an
// argument list, never through a shell, and the interface name was checked on the way in.
class CSimAddressApplier : public QObject {
    Q_OBJECT
public:
    explicit CSimAddressApplier(const QString& interfaceName, QObject* parent = nullptr);

    // Replaces the address this applier put there before (if any) by ip/mask, and the
    // default route by gateway when there is one. An empty ip only removes.
    void Apply(const QString& ip, const QString& mask, const QString& gateway);

    // Prefix length of a dotted mask: its leading one bits. An empty or unreadable mask is 32.
    static int PrefixLength(const QString& mask);

signals:
    void message(const QString& line);

private:
    bool runIp(const QStringList& arguments);

    QString m_strInterface;
    QString m_strApplied; // "address/prefix" last added
};
