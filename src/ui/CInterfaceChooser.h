#pragma once

#include <QObject>

class CHostAdapters;
class CIpAddressEdit;
class QComboBox;
struct HostNetworkParams;

// The "Interface" drop-down of the binding windows. Choosing an adapter loads its values
// into the host parameters at once, for the whole program, and shows its mask and gateway.
// It lists only the adapters with an IPv4 address (all of them when none has one), and
// opens with the adapter at name table position openWith, or with the one chosen last when
// that is -1 (the first listed before any choice, or when that one is not listed), and loads
// it afresh.
class CInterfaceChooser : public QObject {
    Q_OBJECT
public:
    CInterfaceChooser(CHostAdapters& adapters, HostNetworkParams& host, QComboBox* box,
                      CIpAddressEdit* mask, CIpAddressEdit* gateway, QObject* parent,
                      int openWith = -1);

private:
    void OnChoice(int index);
    // The name table position of each item of the box.
    QList<int> m_positions;
    CHostAdapters& m_adapters;
    HostNetworkParams& m_host;
    CIpAddressEdit* m_mask;
    CIpAddressEdit* m_gateway;
};
