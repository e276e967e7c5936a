#pragma once

#include "core/SetupEntry.h"

#include <QString>

class CTarnwickModel;

// The decisions of the commands that bind, re-bind and reset devices. Each takes what the
// operator entered, sends what must be sent, changes the table and says what happened; the
// windows only collect the input and show the outcome.
class CDeviceTableCommands {
public:
    enum class AddOutcome { Added, IpTaken, MacTaken, Ignored };
    enum class AssignOutcome { Added, IpTaken, Resent };

    explicit CDeviceTableCommands(CTarnwickModel& model) : m_model(model) {}

    // Binds a typed MAC address: the reply goes out first, then the row is added.
    AddOutcome AddNewDevice(const SetupEntry& entry);
    // Binds a heard request with the chosen interface's mask and gateway, answering with
    // the request's own transaction ID.
    AssignOutcome AssignFromRequest(const QString& mac, const QString& ip,
                                    const QString& transactionId);
    // The reset of the "Reset with Network Default" window: removes every row of this MAC,
    // renumbers, then broadcasts the reset whether or not a row matched.
    void ResetDevice(const QString& resetMac);
    // The reset of the menu: broadcasts for the first selected row, then removes that row
    // only. False when no row is selected.
    bool ResetSelected();

    // The setup list's MAC text in the reset form: the digits without separators.
    static QString ResetForm(const QString& mac);

private:
    CTarnwickModel& m_model;
};
