#pragma once

#include "core/CResetWatch.h"

#include <QString>

class CMessageSink;
class CStatusLine;
class CTarnwickModel;
class QWidget;

// The main window's commands on the device table: the binding windows (Add New Device, a
// binding for a heard request, the resets), the removals and Undo, the copies. Each runs to
// its end here; the table changes go through the core's commands, and what a command
// removed is said in the status line.
class CSetupListCommands {
public:
    // owner is the window the binding windows and the boxes show over.
    CSetupListCommands(CTarnwickModel& model, CMessageSink& messages, CStatusLine& status,
                       QWidget* owner);

    // Add New Device, starting with mac and ip when they are given, and with the adapter named
    // interfaceName chosen when the host has it (the one a found device was found through).
    void AddNewDevice(const QString& mac, const QString& ip,
                      const QString& interfaceName = QString());
    // The binding window for the request history's row, and the binding it agrees to.
    void AssignFromRequest(int historyRow);
    // Asks for a MAC address and resets that device; its binding goes once it asks again.
    void ResetDevice();
    // Resets the first selected row's device; the row goes once the device asks again.
    void ResetSelected();
    // Where the resets wait for their devices.
    CResetWatch& resetWatch() { return m_resetWatch; }
    void DeleteDevice();
    // Removes every selected row (the Delete key).
    void DeleteSelectedRows();
    void ClearSetupList();
    // Puts back the rows the last Clear, Delete or reset removed.
    void Undo();
    void CopyMac();
    void CopyIp();

    // What the status line says when a reset device did not ask again in time.
    static QString NoAnswerText(const MacAddress& mac);

private:
    void NoteResetSent(const MacAddress& mac);

    CTarnwickModel& m_model;
    CMessageSink& m_messages;
    CStatusLine& m_status;
    QWidget* m_owner;
    CResetWatch m_resetWatch;
};
