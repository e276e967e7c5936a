#pragma once

#include "core/CTarnwickModel.h"
#include "support/FakeHostNetwork.h"
#include "support/RecordingMessageSink.h"
#include "support/RecordingSender.h"
#include "ui/CSetupListCommands.h"
#include "ui/CStatusLine.h"

#include <QAction>
#include <QWidget>

// The device table's commands on a model of their own, without the main window: a fake host
// (set its adapters before Start), every datagram recorded, every message box recorded.
struct SetupCommandsRig {
    // Lists the host's adapters and sends through the recorder.
    void Start() {
        model.SetSender(&sender);
        model.ListAdapterNames();
    }

    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingSender sender;
    RecordingMessageSink messages;
    QWidget owner;
    QAction undo;
    CStatusLine status{model, &undo, &owner};
    CSetupListCommands commands{model, messages, status, &owner};
};
