#pragma once

#include <QString>

// The host side of the network the server answers on: the interface chosen last and the
// host's resolver settings. Every reply reads it at the moment it is built, so a reply always
// carries the values of the latest choice. All texts stay empty until an interface is chosen.
struct HostNetworkParams {
    QString m_strHostIp;
    QString m_strHostMask;
    QString m_strHostGateway;
    QString m_strDnsServer;
    QString m_strSecondDns;
    QString m_strHostName;   // at most 64 characters
    QString m_strDomainName; // at most 16 characters

    static constexpr int kMaxHostNameLength = 64;
    static constexpr int kMaxDomainNameLength = 16;
};
