#pragma once

#include "core/DeviceSettings.h"

#include <QDialog>

#include <vector>

class QLabel;

// "Settings": the program's options, one control per row of DeviceSettings::Fields(), with Ok
// and Cancel. It edits the kept values; note (when not empty) says what overrides them for
// this run.
class CSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSettingsDlg(const DeviceSettings& values, const QString& note = {},
                          QWidget* parent = nullptr);

    // The values as the controls hold them now.
    DeviceSettings Values() const;

private:
    // In the order of DeviceSettings::Fields(): a QSpinBox, a QCheckBox for a switch, or a
    // QLineEdit for a list of addresses.
    std::vector<QWidget*> m_fields;
    QLabel* m_note = nullptr;
};
