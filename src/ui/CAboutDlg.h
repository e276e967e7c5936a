#pragma once

#include <QDialog>

// "About Tarnwick": the icon, the version and one line about the program. OK or Escape.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
