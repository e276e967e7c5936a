#pragma once

#include "core/DeviceSettings.h"
#include "net/CDeviceDiscovery.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "Find Devices": what a discovery finds, one row per address. Search broadcasts from the
// chosen interface (or every one); Find probes the address or range typed in, by unicast.
// Both run on the event loop for the set time, so the main window keeps answering while
// they listen. A selected device can be shown (Device Information) or bound (Add to table,
// when its MAC is known); the main window does both through the actions it hands over.
class CFindDevicesDlg : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& ip)> deviceInformation;
        // interfaceName: the interface whose broadcast found the device; empty when a
        // unicast find alone did.
        std::function<void(const QString& mac, const QString& ip, const QString& interfaceName)>
            addToTable;
        // Each device a search found, when it ends: the table's rows learn who is at their
        // address.
        std::function<void(const DiscoveredDevice& device)> found;
    };

    enum Column {
        ColIp,
        ColProductName,
        ColVendorId,
        ColDeviceType,
        ColProductCode,
        ColRevision,
        ColSerialNumber,
        ColStatus,
        ColState,
        ColMac,
        ColProtocol,
        ColNote, // says when the device's address is off link
        ColumnCount
    };

    // base holds where the discovery looks (ports, neighbour table, given broadcast targets);
    // the window adds the interface or the range, and listens listenMs each time.
    CFindDevicesDlg(Actions actions, const CDeviceDiscovery::Options& base, int listenMs,
                    QWidget* parent = nullptr);
    ~CFindDevicesDlg() override;

    void OnSearch();
    void OnFindRange();
    void OnDeviceInformation();
    void OnAddToTable();

    // Opens at the size and place it had when it last closed, kept in file; closing keeps
    // them there again.
    void KeepGeometryIn(const DeviceSettingsFile& file);
    // The ini key the window's geometry is kept under.
    static constexpr char kGeometryKey[] = "findDevices";

    bool IsSearching() const;
    QString StatusText() const;
    // A row's cell as the list shows it.
    QString text(int row, Column column) const;
    int rowCount() const;

signals:
    void searchFinished();

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool StartDiscovery(CDeviceDiscovery::Options options, const QString& what);
    void ShowDevice(int index);
    void OnFinished();
    void UpdateButtons();
    int SelectedRow() const;
    // Every column as wide as its header and cells, and the room left over to the product
    // name and the MAC, the texts that are cut first.
    void FitColumns();

    Actions m_actions;
    CDeviceDiscovery::Options m_base;
    int m_nListenMs;
    std::unique_ptr<CDeviceDiscovery> m_discovery;

    QComboBox* m_interface = nullptr;
    QPushButton* m_btnSearch = nullptr;
    QLineEdit* m_range = nullptr;
    QPushButton* m_btnFind = nullptr;
    QTableWidget* m_list = nullptr;
    QPushButton* m_btnInformation = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnClose = nullptr;
    QLabel* m_status = nullptr;
    std::optional<DeviceSettingsFile> m_geometryFile;
};
