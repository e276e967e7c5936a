#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// One table of bindings with what the binding rule finds in each, walked by every way a
// binding comes in: the rule itself, the import, the server without a window and the
// binding windows. Each way shows the same findings in its own words around them.
namespace bindingrule {

struct Case {
    const char* name;
    const char* ip;
    const char* mask;
    const char* gateway;
    QStringList findings;
};

inline std::vector<Case> cases() {
    return {
        {"a plain binding", "192.168.0.20", "255.255.255.0", "192.168.0.1", {}},
        {"no mask and no gateway", "192.168.0.21", "0.0.0.0", "0.0.0.0", {}},
        {"the network address",
         "192.168.0.0",
         "255.255.255.0",
         "0.0.0.0",
         {"192.168.0.0 is the network address of its network 192.168.0.0/24."}},
        {"the broadcast address",
         "192.168.0.255",
         "255.255.255.0",
         "192.168.0.1",
         {"192.168.0.255 is the broadcast address of its network 192.168.0.0/24."}},
        {"a gateway outside the network",
         "192.168.0.22",
         "255.255.255.0",
         "192.168.1.1",
         {"Gateway 192.168.1.1 is not in 192.168.0.22's network 192.168.0.0/24."}},
        {"a mask that is not contiguous",
         "192.168.0.23",
         "255.0.255.0",
         "192.168.0.1",
         {"255.0.255.0 is not a valid subnet mask."}},
        {"a .0 and a .255 inside a /23 are hosts", "10.1.0.255", "255.255.254.0", "10.1.1.0", {}},
        {"a .0 inside a /16 is a host", "172.16.1.0", "255.255.0.0", "172.16.0.1", {}},
        {"both addresses of a /31 are hosts", "10.0.0.0", "255.255.255.254", "10.0.0.1", {}},
        {"a /32 has no network or broadcast address", "10.0.0.5", "255.255.255.255", "0.0.0.0", {}},
        {"two findings, in order",
         "10.1.1.255",
         "255.255.254.0",
         "10.2.0.1",
         {"10.1.1.255 is the broadcast address of its network 10.1.0.0/23.",
          "Gateway 10.2.0.1 is not in 10.1.1.255's network 10.1.0.0/23."}},
    };
}

// The cases as a bindings file, one row each from line 2 on, MACs 02-54-57-00-10-01 and up
// (each case has an address of its own, so the file's rows do not refuse each other).
inline QByteArray file() {
    QByteArray text = "mac,ip,mask,gateway\n";
    int n = 0;
    for (const Case& c : cases())
        text += QStringLiteral("02-54-57-00-10-%1,%2,%3,%4\n")
                    .arg(++n, 2, 10, QLatin1Char('0'))
                    .arg(c.ip, c.mask, c.gateway)
                    .toLatin1();
    return text;
}

// The line of the file that holds case index.
inline int lineOf(int index) {
    return index + 2;
}

} // namespace bindingrule
