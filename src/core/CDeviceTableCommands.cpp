#include "CDeviceTableCommands.h"

#include "core/CTarnwickModel.h"
#include "wire/BootpMessage.h"

QString CDeviceTableCommands::StoredMacText(const QString& mac) {
    const std::optional<MacAddress> address = MacAddress::Parse(mac);
    return address ? address->toText() : mac;
}

CDeviceTableCommands::AddVerdict CDeviceTableCommands::CheckAdd(const SetupEntry& entry) const {
    const CSetupListModel::Conflict conflict =
        m_model.setupList().FindConflict(StoredMacText(entry.m_strMac), entry.m_strIp);
    AddVerdict verdict;
    verdict.m_nIpRow = conflict.m_nIpRow;
    verdict.m_nMacRow = conflict.m_nMacRow;
    if (conflict.PairExists()) {
        verdict.m_check = AddCheck::AlreadyBound;
        verdict.m_nIpRow = verdict.m_nMacRow = conflict.m_nPairRow;
    } else if (conflict.IpTaken() && conflict.MacTaken()) {
        verdict.m_check = AddCheck::HeldApart;
    } else if (conflict.IpTaken()) {
        verdict.m_check = AddCheck::IpTaken;
    } else if (conflict.MacTaken()) {
        verdict.m_check = AddCheck::MacTaken;
    } else if (m_model.setupList().IsFull()) {
        verdict.m_check = AddCheck::TableFull;
    }
    return verdict;
}

CDeviceTableCommands::AssignVerdict CDeviceTableCommands::CheckAssign(const QString& mac,
                                                                      const QString& ip) const {
    const CSetupListModel& list = m_model.setupList();
    const CSetupListModel::Conflict conflict = list.FindConflict(mac, ip);
    AssignVerdict verdict;
    verdict.m_nIpRow = conflict.m_nIpRow;
    verdict.m_nMacRow = conflict.m_nMacRow;
    if (conflict.PairExists()) {
        verdict.m_outcome = AssignOutcome::Resent;
        verdict.m_nIpRow = verdict.m_nMacRow = conflict.m_nPairRow;
    } else if (conflict.IpTaken()) {
        verdict.m_outcome = AssignOutcome::IpTaken;
    } else if (conflict.MacTaken()) {
        verdict.m_outcome = AssignOutcome::MacBoundElsewhere;
    } else if (list.IsFull()) {
        verdict.m_outcome = AssignOutcome::TableFull;
    }
    if (verdict.m_nMacRow >= 0)
        verdict.m_strBoundIp = list.text(verdict.m_nMacRow, CSetupListModel::ColIp);
    return verdict;
}

CDeviceTableCommands::AddOutcome CDeviceTableCommands::AddNewDevice(const SetupEntry& entry) {
    switch (CheckAdd(entry).m_check) {
    case AddCheck::AlreadyBound:
    case AddCheck::HeldApart:
        return AddOutcome::Ignored;
    case AddCheck::IpTaken:
        return AddOutcome::IpTaken;
    case AddCheck::MacTaken:
        return AddOutcome::MacTaken;
    case AddCheck::TableFull:
        return AddOutcome::TableFull;
    case AddCheck::Free:
        break;
    }
    SetupEntry stored = entry;
    stored.m_strMac = StoredMacText(entry.m_strMac);
    const QString fixedId = QString::fromLatin1(bootp::kFixedTransactionId);
    m_model.SendBoundReply(stored.m_strIp, stored.m_strMac, stored.m_strMask, stored.m_strGateway,
                           fixedId);
    m_model.setupList().AppendSetupRow(stored, fixedId);
    return AddOutcome::Added;
}

CDeviceTableCommands::AssignVerdict
CDeviceTableCommands::AssignFromRequest(const QString& mac, const QString& ip,
                                        const QString& transactionId) {
    CSetupListModel& list = m_model.setupList();
    const AssignVerdict verdict = CheckAssign(mac, ip);
    switch (verdict.m_outcome) {
    case AssignOutcome::IpTaken:
    case AssignOutcome::MacBoundElsewhere:
    case AssignOutcome::TableFull:
        break;
    case AssignOutcome::Resent: {
        // The device gets the binding it has, not the chosen interface's mask and gateway.
        const CSetupListModel::Row& row = list.row(verdict.m_nMacRow);
        m_model.SendBoundReply(ip, mac, row[CSetupListModel::ColMask],
                               row[CSetupListModel::ColGateway], transactionId);
        break;
    }
    case AssignOutcome::Added: {
        m_model.SendAssignedReply(ip, mac, transactionId);
        const HostNetworkParams& host = m_model.hostParams();
        list.AppendSetupRow({mac, ip, host.m_strHostMask, host.m_strHostGateway}, transactionId);
        break;
    }
    }
    return verdict;
}

CDeviceTableCommands::RebindOutcome
CDeviceTableCommands::RebindFromRequest(int row, const QString& mac, const QString& ip,
                                        const QString& transactionId) {
    CSetupListModel& list = m_model.setupList();
    if (row < 0 || row >= list.count() || list.text(row, CSetupListModel::ColMac) != mac)
        return RebindOutcome::NotBound;
    for (int holder : list.RowsWithIp(ip))
        if (holder != row)
            return RebindOutcome::IpTaken;
    const HostNetworkParams& host = m_model.hostParams();
    list.ReplaceSetupRow(row, {mac, ip, host.m_strHostMask, host.m_strHostGateway}, transactionId);
    m_model.SendAssignedReply(ip, mac, transactionId);
    return RebindOutcome::Rebound;
}

// A row's MAC is read as the replies read it, so a reset removes exactly the rows whose
// replies went to the device it resets, however their texts are written.
int CDeviceTableCommands::ResetDevice(const MacAddress& resetMac) {
    CSetupListModel& list = m_model.setupList();
    std::vector<int> rows;
    for (int i = 0; i < list.count(); ++i)
        if (MacAddress::FromLenientText(list.text(i, CSetupListModel::ColMac)) == resetMac)
            rows.push_back(i);
    // Renumbers too; the rows can be put back with Undo.
    const int removed = m_model.setupUndo().Remove(rows, kResetWhat);
    m_model.SendReset(resetMac);
    return removed;
}

bool CDeviceTableCommands::ResetSelected() {
    CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    if (row < 0)
        return false;
    m_model.SendReset(MacAddress::FromLenientText(list.text(row, CSetupListModel::ColMac)));
    m_model.setupUndo().Remove({row}, kResetWhat);
    return true;
}
