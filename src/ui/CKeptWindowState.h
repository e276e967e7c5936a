#pragma once

#include "core/DeviceSettings.h"

#include <QByteArray>

#include <optional>

class CServerInterfaceChooser;
class CTarnwickModel;
class QWidget;

// What the main window keeps between runs beside the settings: its size and place, and the
// interface the server was set to. Nothing is kept until a settings file is named.
class CKeptWindowState {
public:
    CKeptWindowState(QWidget& window, CTarnwickModel& model, CServerInterfaceChooser& chooser);

    void Use(const DeviceSettingsFile& file);
    // Chooses the kept interface (one that is gone leaves none chosen, as on a first run) and
    // puts the kept geometry back, now or once the window has first shown.
    void Restore();
    // From the window's showEvent.
    void Shown();
    // The interface chosen now; the geometry too unless onlyInterface.
    void Save(bool onlyInterface = false);

private:
    QWidget& m_window;
    CTarnwickModel& m_model;
    CServerInterfaceChooser& m_chooser;
    std::optional<DeviceSettingsFile> m_file;
    QByteArray m_pendingGeometry; // put back when the window first shows
};
