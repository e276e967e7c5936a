#pragma once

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

    // Add New Device, starting with mac and ip when they are given.
    void AddNewDevice(const QString& mac, const QString& ip);
    // The binding window for the request history's row, and the binding it agrees to.
    void AssignFromRequest(int historyRow);
    // Asks for a MAC address, then removes its binding.
    void ResetDevice();
    // Removes the first selected row's binding.
    void ResetSelected();
    void DeleteDevice();
    // Removes every selected row (the Delete key).
    void DeleteSelectedRows();
    void ClearSetupList();
    // Puts back the rows the last Clear, Delete or reset removed.
    void Undo();
    void CopyMac();
    void CopyIp();

private:
    CTarnwickModel& m_model;
    CMessageSink& m_messages;
    CStatusLine& m_status;
    QWidget* m_owner;
};
