#pragma once

#include "net/CHostNetworkSource.h"

// A prepared host: the adapters and parameters a test wants, changeable between calls.
class FakeHostNetwork : public CHostNetworkSource {
public:
    std::vector<AdapterInfo> Adapters() override { return adapters; }
    std::optional<NetworkParamsInfo> NetworkParams() override { return params; }

    static AdapterInfo adapter(const QString& name, int index, const QString& ip = QString(),
                               const QString& mask = QString(),
                               const QString& gateway = QString()) {
        AdapterInfo a;
        a.m_strName = name;
        a.m_strDescription = name + " (" + ip + ")";
        a.m_strIp = ip;
        a.m_strMask = mask;
        a.m_strGateway = gateway;
        a.m_nIndex = index;
        a.m_bUp = true;
        a.m_bBroadcast = true;
        return a;
    }

    std::vector<AdapterInfo> adapters;
    std::optional<NetworkParamsInfo> params = NetworkParamsInfo{"bench", "", {}};
};
