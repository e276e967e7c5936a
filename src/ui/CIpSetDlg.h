#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"

#include <QDialog>

#include <functional>

class CHostAdapters;
class CIpAddressEdit;
class CMessageSink;
class CSetupListModel;
class QComboBox;
struct HostNetworkParams;

// "Setup IP Address": binds a heard request's MAC. Mask and gateway are the chosen
// interface's and are shown only. A device already bound opens with its address filled in,
// so OK alone sends that binding again.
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
    // The address to hand out, and its text; valid after the window ended with OK.
    Ipv4Address m_ip;
    QString m_strIp;

private:
    CMessageSink& m_messages;
    CIpAddressEdit* m_ipField;
};
