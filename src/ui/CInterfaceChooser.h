#pragma once

#include <QObject>

class CHostAdapters;
class CIpAddressEdit;
class QComboBox;
struct HostNetworkParams;

// The "Interface" drop-down of the binding windows. Choosing an adapter loads its values
// into the host parameters at once, for the whole program, and shows its mask and gateway.
class CInterfaceChooser : public QObject {
    Q_OBJECT
public:
    CInterfaceChooser(CHostAdapters& adapters, HostNetworkParams& host, QComboBox* box,
                      CIpAddressEdit* mask, CIpAddressEdit* gateway, QObject* parent);

private:
    void OnChoice(int index);
    CHostAdapters& m_adapters;
    HostNetworkParams& m_host;
    CIpAddressEdit* m_mask;
    CIpAddressEdit* m_gateway;
};
