#pragma once

#include "core/CDeviceProbe.h"
#include "core/DeviceSettings.h"
#include "core/SetupEntry.h"
#include "net/CDeviceDiscovery.h"
#include "net/CWaitCancel.h"
#include "net/DevicePorts.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CMessageSink;
class CStatusLine;
class CTarnwickModel;
class QWidget;

// The main window's commands that talk to a device: the probe and the device window it
// picks, Device Information for an address, Disable BOOTP and Find Devices, with the settings
// they all wait by. What a device is asked while no window shows goes to the status line.
class CDeviceWindows {
public:
    // owner is the window the device windows and the boxes show over.
    CDeviceWindows(CTarnwickModel& model, CMessageSink& messages, CStatusLine& status,
                   QWidget* owner);
    ~CDeviceWindows();

    // Where Device Information finds the device protocols; the standard ports unless set.
    void SetDevicePorts(const DevicePorts& ports);
    // Where the settings are kept; they are read now and written when the settings window
    // closes with Ok. A --device-timeout of this run sets every wait for devices, whatever is
    // kept.
    void UseDeviceSettings(const DeviceSettingsFile& file, std::optional<int> deviceTimeoutMs);
    // Where Find Devices looks.
    void SetDiscoveryOptions(const CDeviceDiscovery::Options& options);
    // The settings the probe and the device windows use now.
    const DeviceSettings& deviceSettings() const { return m_deviceSettings; }

    // The settings window; Ok keeps what it holds.
    void Settings();
    // The window of the first selected row's device, with the row's binding.
    void DeviceInformation();
    // Asks for an address, then as ShowDeviceInformation.
    void DeviceInformationForAddress();
    // Probes the device at ip and opens its window.
    void ShowDeviceInformation(const QString& ip);
    // Turns BOOTP off in the first selected row's device, after the operator agrees.
    void DisableBootp();
    // The Find Devices window, searching from the moment it opens; addToTable is its Add New
    // Device.
    void FindDevices(
        std::function<void(const QString& mac, const QString& ip, const QString& interfaceName)>
            addToTable);

private:
    // The kept settings, and what this run uses: them, or the --device-timeout of the run.
    void ApplyDeviceSettings(const DeviceSettings& saved);
    // The probe of ip, then the window of the protocol it found, or why it found none. The
    // window shows the binding of the row it was asked for from, when there is one.
    void OpenDeviceWindow(const QString& ip, const std::optional<SetupEntry>& binding);
    // A probe with the settings and ports of now, cancelled by m_cancel.
    void MakeProbe();

    CTarnwickModel& m_model;
    CMessageSink& m_messages;
    CStatusLine& m_status;
    QWidget* m_owner;
    DevicePorts m_devicePorts;
    CDeviceDiscovery::Options m_discoveryOptions;
    std::optional<DeviceSettingsFile> m_settingsFile;
    std::optional<int> m_deviceTimeoutMs;
    DeviceSettings m_savedSettings;
    DeviceSettings m_deviceSettings;
    // The Cancel of Device Information's probe and of the device windows' reads.
    CWaitCancel m_cancel;
    std::unique_ptr<CDeviceProbe> m_probe;
};
