#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "core/SetupEntry.h"

#include <QString>

#include <cstdint>

class CTarnwickModel;

// The decisions of the commands that bind, re-bind and reset devices. Each takes what the
// operator entered, as values the window has read once, sends what must be sent, changes the
// table and says what happened; the windows only collect the input and show the outcome.
class CDeviceTableCommands {
public:
    enum class AddOutcome { Added, IpTaken, MacTaken, Ignored, TableFull };
    enum class AssignOutcome {
        Added,             // a new row, and the reply
        IpTaken,           // another device's address: nothing changes, nothing is sent
        Resent,            // the pair is bound already: its row's reply goes out again
        MacBoundElsewhere, // the device is bound to another address: nothing changes yet
        TableFull,         // the table holds CSetupListModel::kMaxRows: nothing is sent
    };
    enum class RebindOutcome {
        Rebound,  // the row holds the new address, and the reply went out
        IpTaken,  // another row holds the new address: nothing changes, nothing is sent
        NotBound, // the row is gone or holds another MAC: nothing changes, nothing is sent
    };

    // What adding a typed binding would meet, found without sending or changing anything,
    // so a window can name the holder before it closes.
    enum class AddCheck {
        Free,         // the add would bind it
        IpTaken,      // a row holds the IP address with another MAC
        MacTaken,     // a row holds the MAC with another IP address
        AlreadyBound, // a row holds exactly this pair
        HeldApart,    // one row holds the IP address, another the MAC
        TableFull,    // free, but the table holds CSetupListModel::kMaxRows already
    };
    struct AddVerdict {
        AddCheck m_check = AddCheck::Free;
        int m_nIpRow = -1;  // the first row holding the IP address, or -1
        int m_nMacRow = -1; // the first row holding the MAC, or -1
    };
    // The assignment's verdict is the outcome AssignFromRequest has or would have.
    struct AssignVerdict {
        AssignOutcome m_outcome = AssignOutcome::Added;
        int m_nIpRow = -1;     // the first row holding the IP address, or -1
        int m_nMacRow = -1;    // the first row holding the MAC, or -1
        Ipv4Address m_boundIp; // the IP address of m_nMacRow's row, when there is one
    };

    // What the status line and Undo call the rows a reset removed.
    static inline const QString kResetWhat = QStringLiteral("Reset with Network Default");

    explicit CDeviceTableCommands(CTarnwickModel& model) : m_model(model) {}

    AddVerdict CheckAdd(const SetupEntry& entry) const;
    AssignVerdict CheckAssign(const MacAddress& mac, Ipv4Address ip) const;

    // Binds a typed MAC address: the reply goes out first, then the row is added.
    AddOutcome AddNewDevice(const SetupEntry& entry);
    // Binds a heard request with the chosen interface's mask and gateway, answering with
    // the request's own transaction ID. A pair that is bound already is sent again with its
    // row's mask and gateway; a device bound to another address is left for RebindFromRequest.
    AssignVerdict AssignFromRequest(const MacAddress& mac, Ipv4Address ip,
                                    std::uint32_t transactionId);
    // The same with the mask and gateway the operator gave (binding's MAC and IP address are
    // the request's and the one to hand out); the reply carries them.
    AssignVerdict AssignFromRequest(const SetupEntry& binding, std::uint32_t transactionId);
    // Moves the binding in row (the one that holds mac) to ip, with the chosen interface's
    // mask and gateway and the request's transaction ID, then sends the assigned reply.
    RebindOutcome RebindFromRequest(int row, const MacAddress& mac, Ipv4Address ip,
                                    std::uint32_t transactionId);
    RebindOutcome RebindFromRequest(int row, const SetupEntry& binding,
                                    std::uint32_t transactionId);
    // The reset of the "Reset with Network Default" window: removes every row of this MAC,
    // renumbers, then broadcasts the reset whether or not a row matched.
    // Returns how many rows went (Undo puts them back).
    int ResetDevice(const MacAddress& resetMac);
    // The reset of the menu: broadcasts for the first selected row, then removes that row
    // only. False when no row is selected.
    bool ResetSelected();

private:
    // A heard device's binding: the chosen interface's mask and gateway, blank before any
    // interface has been chosen.
    SetupEntry HostBinding(const MacAddress& mac, Ipv4Address ip) const;
    // The reply for a heard request's new binding: the assigned reply when the binding
    // carries the chosen interface's mask and gateway, else the bound reply with its own.
    void SendRequestReply(const SetupEntry& binding, std::uint32_t transactionId);

    CTarnwickModel& m_model;
};
