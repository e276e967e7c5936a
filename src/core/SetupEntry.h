#pragma once

#include <QString>

// The four texts a setup list row is made from.
struct SetupEntry {
    QString m_strMac;
    QString m_strIp;
    QString m_strMask;
    QString m_strGateway;
};
