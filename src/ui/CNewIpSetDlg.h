#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"

#include <QDialog>

#include <functional>

class CHostAdapters;
class CIpAddressEdit;
class CMacOctetFields;
class CMessageSink;
class QComboBox;
struct HostNetworkParams;

// "Add New Device": a typed MAC address, the IP address to hand out, and a mask and gateway
// that start as the chosen interface's. OK checks the MAC and the IP before it closes. The
// focus is in the first empty field: the first MAC field of a blank window, the address of
// a window given a MAC.
class CNewIpSetDlg : public QDialog {
    Q_OBJECT
public:
    // The interface chooser loads the chosen adapter into host, for the whole program; it
    // opens with the adapter at adapterPosition, or with the one chosen last when that is -1.
    CNewIpSetDlg(CHostAdapters& adapters, HostNetworkParams& host, CMessageSink& messages,
                 QWidget* parent = nullptr, int adapterPosition = -1);

    void accept() override;
    // Starts with a known device's MAC and address filled in (a found device); a text that is
    // not a MAC or an address leaves its field as it is.
    void Prefill(const QString& mac, const QString& ip);

    // Run by OK after the window's own checks, with the results filled in: false keeps the
    // window open with what was typed (the function has said why).
    std::function<bool()> m_confirm;

    // The results, valid after the window ended with OK (and in m_confirm): the values the
    // fields were read into, once, and their texts as the window shows them.
    MacAddress m_mac;
    Ipv4Address m_ip;
    Ipv4Address m_mask;
    Ipv4Address m_gateway;
    QString m_strMac;
    QString m_strIp;
    QString m_strMask;
    QString m_strGateway;

private:
    void FocusFirstEmpty();

    CMessageSink& m_messages;
    CMacOctetFields* m_octets;
    CIpAddressEdit* m_ipField;
    CIpAddressEdit* m_maskField;
    CIpAddressEdit* m_gatewayField;
    QComboBox* m_interface;
    QWidget* m_ok;
};
