#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "core/TableAddress.h"

#include <QDialog>

#include <functional>

class CHostAdapters;
class CIpAddressEdit;
class CMessageSink;
class CSetupListModel;
class QComboBox;
struct HostNetworkParams;

// "Setup IP Address": binds a heard request's MAC. Mask and gateway start as the chosen
// interface's, are filled in afresh whenever an adapter is chosen, and may be changed. A
// device already bound opens with its address, mask and gateway filled in and the focus on
// "Ok", so Enter alone sends that binding again; any other opens with the focus in the
// address. Enter in any field presses "Ok".
class CIpSetDlg : public QDialog {
    Q_OBJECT
public:
    // The interface chooser loads the chosen adapter into host; the setup list gives the
    // address of a device that is already bound. The chooser opens with the adapter at
    // adapterPosition (the one the request came in on), or with the one chosen last.
    CIpSetDlg(CHostAdapters& adapters, HostNetworkParams& host, const CSetupListModel& list,
              CMessageSink& messages, const MacAddress& mac, QWidget* parent = nullptr,
              int adapterPosition = -1);

    void accept() override;

    // Run by OK after the window's own checks, with the results filled in: false keeps the
    // window open with what was typed (the function has said why).
    std::function<bool()> m_confirm;

    // The heard MAC, and its text as the window shows it.
    MacAddress m_mac;
    QString m_strMac;
    // The address to hand out, and its text; valid after the window ended with OK (and in
    // m_confirm).
    Ipv4Address m_ip;
    QString m_strIp;
    // The mask and gateway, read as the address is: blank when the field is (as the chosen
    // interface's are before any interface has been chosen).
    TableAddress m_mask;
    TableAddress m_gateway;

private:
    CMessageSink& m_messages;
    CIpAddressEdit* m_ipField;
    CIpAddressEdit* m_maskField;
    CIpAddressEdit* m_gatewayField;
};
