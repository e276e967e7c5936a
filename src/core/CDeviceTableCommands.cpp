/*
 * Turns each bind, re-bind or reset into a decision on the device table, a message sent through
 * the model and a change of the table. The two Check methods only look up conflicts and return a
 * verdict; AddNewDevice and the assignments act on that verdict, so what a window is told
 * beforehand and what is then done follow the same rules. A re-bind makes its own checks, since
 * the row it moves already holds the MAC. Removals go through the model's undo object, while new
 * and replaced rows go straight to the list.
 */
#include "CDeviceTableCommands.h"

#include "core/CTarnwickModel.h"
#include "wire/BootpMessage.h"

SetupEntry CDeviceTableCommands::HostBinding(const MacAddress& mac, Ipv4Address ip) const {
    const HostNetworkParams& host = m_model.hostParams();
    return {mac, ip, TableAddress::FromHostText(host.m_strHostMask),
            TableAddress::FromHostText(host.m_strHostGateway)};
}

// The order of the tests sets the verdict. An existing pair comes first, because its IP address
// and MAC also count as held, and a full table comes last, so TableFull means that nothing else
// stood in the way.
CDeviceTableCommands::AddVerdict CDeviceTableCommands::CheckAdd(const SetupEntry& entry) const {
    const CSetupListModel::Conflict conflict =
        m_model.setupList().FindConflict(entry.m_mac, entry.m_ip);
    AddVerdict verdict;
    verdict.m_nIpRow = conflict.m_nIpRow;
    verdict.m_nMacRow = conflict.m_nMacRow;
    if (conflict.PairExists()) {
        verdict.m_check = AddCheck::AlreadyBound;
        // Both rows become the pair's row, which need not be the first to hold either value: with
        // the IP address in rows 2 and 5 and the pair in row 5, both end as 5.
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

// Unlike CheckAdd, this has no verdict for an IP address and a MAC held by different rows: the IP
// address is tested first, so that case is IpTaken.
CDeviceTableCommands::AssignVerdict CDeviceTableCommands::CheckAssign(const MacAddress& mac,
                                                                      Ipv4Address ip) const {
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
    // Filled for every outcome with a MAC row, so an IpTaken verdict can also tell where the
    // device is bound now.
    if (verdict.m_nMacRow >= 0)
        verdict.m_boundIp = list.row(verdict.m_nMacRow).m_ip;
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
    m_model.SendBoundReply(entry.m_ip, entry.m_mac, entry.m_mask.address(),
                           entry.m_gateway.address(), bootp::kFixedTransactionId);
    m_model.setupList().AppendSetupRow(entry, bootp::kFixedTransactionId);
    return AddOutcome::Added;
}

void CDeviceTableCommands::SendRequestReply(const SetupEntry& binding,
                                            std::uint32_t transactionId) {
    if (binding == HostBinding(binding.m_mac, binding.m_ip))
        m_model.SendAssignedReply(binding.m_ip, binding.m_mac, transactionId);
    else
        m_model.SendBoundReply(binding.m_ip, binding.m_mac, binding.m_mask.address(),
                               binding.m_gateway.address(), transactionId);
}

CDeviceTableCommands::AssignVerdict
CDeviceTableCommands::AssignFromRequest(const MacAddress& mac, Ipv4Address ip,
                                        std::uint32_t transactionId) {
    return AssignFromRequest(HostBinding(mac, ip), transactionId);
}

CDeviceTableCommands::AssignVerdict
CDeviceTableCommands::AssignFromRequest(const SetupEntry& binding, std::uint32_t transactionId) {
    const MacAddress& mac = binding.m_mac;
    const Ipv4Address ip = binding.m_ip;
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
        // CheckAssign has set m_nMacRow to the pair's row, so the index is valid here. The table
        // is left unchanged.
        m_model.SendBoundReply(ip, mac, row.m_mask.address(), row.m_gateway.address(),
                               transactionId);
        break;
    }
    case AssignOutcome::Added: {
        SendRequestReply(binding, transactionId);
        list.AppendSetupRow(binding, transactionId);
        break;
    }
    }
    return verdict;
}

CDeviceTableCommands::RebindOutcome
CDeviceTableCommands::RebindFromRequest(int row, const MacAddress& mac, Ipv4Address ip,
                                        std::uint32_t transactionId) {
    return RebindFromRequest(row, HostBinding(mac, ip), transactionId);
}

CDeviceTableCommands::RebindOutcome
CDeviceTableCommands::RebindFromRequest(int row, const SetupEntry& binding,
                                        std::uint32_t transactionId) {
    const MacAddress& mac = binding.m_mac;
    const Ipv4Address ip = binding.m_ip;
    CSetupListModel& list = m_model.setupList();
    // The row number may be out of date by now, so it must be in range before it is read and must
    // still hold this MAC.
    if (row < 0 || row >= list.count() || list.row(row).m_mac != mac)
        return RebindOutcome::NotBound;
    // The row itself may hold the address already: moving row 3 to its present address passes and
    // can still change its mask and gateway.
    for (int holder : list.RowsWithIp(ip))
        if (holder != row)
            return RebindOutcome::IpTaken;
    list.ReplaceSetupRow(row, binding, transactionId);
    SendRequestReply(binding, transactionId);
    return RebindOutcome::Rebound;
}

// The rows whose replies went to the device it resets.
int CDeviceTableCommands::ResetDevice(const MacAddress& resetMac) {
    // A copy: the removal changes the index the rows come from. Renumbers too; the rows can
    // be put back with Undo.
    const std::vector<int> rows = m_model.setupList().RowsWithMac(resetMac);
    const int removed = m_model.setupUndo().Remove(rows, kResetWhat);
    m_model.SendReset(resetMac);
    return removed;
}

bool CDeviceTableCommands::ResetSelected() {
    CSetupListModel& list = m_model.setupList();
    const int row = list.FirstSelectedSetupRow();
    if (row < 0)
        return false;
    // The MAC is read from the row, so this must come before the removal, after which the number
    // would mean another row or none.
    m_model.SendReset(list.row(row).m_mac);
    m_model.setupUndo().Remove({row}, kResetWhat);
    return true;
}
