#include "CDeviceTableCommands.h"

#include "core/CTarnwickModel.h"
#include "wire/BootpMessage.h"

QString CDeviceTableCommands::ResetForm(const QString& mac) {
    QString form = mac;
    form.remove(QLatin1Char('-'));
    return form;
}

CDeviceTableCommands::AddOutcome CDeviceTableCommands::AddNewDevice(const SetupEntry& entry) {
    CSetupListModel& list = m_model.setupList();
    const CSetupListModel::Conflict conflict = list.FindConflict(entry.m_strMac, entry.m_strIp);
    if (conflict.IpTaken() && conflict.MacTaken())
        return AddOutcome::Ignored;
    if (conflict.IpTaken())
        return AddOutcome::IpTaken;
    if (conflict.MacTaken())
        return AddOutcome::MacTaken;
    const QString fixedId = QString::fromLatin1(bootp::kFixedTransactionId);
    m_model.SendBoundReply(entry.m_strIp, entry.m_strMac, entry.m_strMask, entry.m_strGateway,
                           fixedId);
    list.AppendSetupRow(entry, fixedId);
    return AddOutcome::Added;
}

CDeviceTableCommands::AssignOutcome
CDeviceTableCommands::AssignFromRequest(const QString& mac, const QString& ip,
                                        const QString& transactionId) {
    CSetupListModel& list = m_model.setupList();
    const CSetupListModel::Conflict conflict = list.FindConflict(mac, ip);
    if (conflict.IpTaken() && !conflict.PairExists())
        return AssignOutcome::IpTaken;
    m_model.SendAssignedReply(ip, mac, transactionId);
    if (conflict.PairExists())
        return AssignOutcome::Resent;
    const HostNetworkParams& host = m_model.hostParams();
    list.AppendSetupRow({mac, ip, host.m_strHostMask, host.m_strHostGateway}, transactionId);
    return AssignOutcome::Added;
}

void CDeviceTableCommands::ResetDevice(const QString& resetMac) {
    CSetupListModel& list = m_model.setupList();
    for (int i = list.count() - 1; i >= 0; --i)
        if (ResetForm(list.text(i, CSetupListModel::ColMac)) == resetMac)
            list.RemoveSetupRow(i);
    list.RenumberSetupRows();
    m_model.SendReset(resetMac);
}

bool CDeviceTableCommands::ResetSelected() {
    CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    if (row < 0)
        return false;
    m_model.SendReset(ResetForm(list.text(row, CSetupListModel::ColMac)));
    list.RemoveSetupRow(row);
    list.RenumberSetupRows();
    return true;
}
