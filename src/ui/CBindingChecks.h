#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "core/SetupEntry.h"

#include <QString>

class CMessageSink;
class CTarnwickModel;
class QWidget;

// The checks a binding window runs before it closes with OK: a refusal or a No keeps it open
// with what was typed. Each says why in a box over the binding window. While the model looks
// for its devices, the address is looked at last: who holds it now.
class CBindingChecks {
public:
    CBindingChecks(CTarnwickModel& model, CMessageSink& messages);

    // Add New Device. True when the binding may go out.
    bool ConfirmNewDevice(QWidget* dialog, const SetupEntry& entry);
    // A binding for a request, with the mask and gateway the window shows. rebind is set when
    // the operator agreed to move the device's binding to the binding's address.
    bool ConfirmAssignment(QWidget* dialog, const SetupEntry& binding, bool& rebind);

private:
    // Asks before a binding that looks like a slip, for the chosen interface's network or
    // for its own (the rule every way a binding comes in shares).
    bool ConfirmNetwork(QWidget* dialog, const QString& ip, const QString& mask,
                        const QString& gateway);
    // Asks before a binding to an address another device holds now: the reply would have
    // two devices on one address. The last check, for it sends to the address and waits.
    bool ConfirmHolder(QWidget* dialog, Ipv4Address ip, const MacAddress& mac);

    CTarnwickModel& m_model;
    CMessageSink& m_messages;
};
