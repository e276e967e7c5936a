#pragma once

#include "wire/BootpMessage.h"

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

    static constexpr int kMaxHostNameLength = BootpMessage::kSnameSize;
    static constexpr int kMaxDomainNameLength = BootpMessage::kMaxDomainNameLength;

    // What a reply says of the server; an empty or unreadable text gives 0.0.0.0.
    BootpServerInfo ServerInfo() const {
        return {Ipv4Address::FromLenientText(m_strHostIp),
                Ipv4Address::FromLenientText(m_strHostMask),
                Ipv4Address::FromLenientText(m_strHostGateway),
                Ipv4Address::FromLenientText(m_strDnsServer),
                Ipv4Address::FromLenientText(m_strSecondDns),
                m_strHostName,
                m_strDomainName};
    }
};
