#pragma once

#include <QDialog>

// "About Tarnwick": the icon, the version and one line about the program, then the package's
// version and where the manual is. OK or Escape.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
