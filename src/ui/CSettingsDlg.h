#pragma once

#include "core/DeviceSettings.h"

#include <QDialog>

#include <vector>

class QLabel;
class QSpinBox;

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
    std::vector<QSpinBox*> m_fields; // in the order of DeviceSettings::Fields()
    QLabel* m_note = nullptr;
};
