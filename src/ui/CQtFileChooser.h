#pragma once

#include "ui/CFileChooser.h"

// The system's file dialog, offering CSV files first.
class CQtFileChooser : public CFileChooser {
public:
    QString OpenFileName(QWidget* owner, const QString& caption) override;
    QString SaveFileName(QWidget* owner, const QString& caption) override;
};
