#pragma once

#include <QDialog>

class QTextBrowser;

// "Tarnwick Help": the README's operator sections, built into the program, in a window of
// their own beside the main window; it stays open while the operator works.
class CHelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit CHelpDlg(QWidget* parent = nullptr);

    // The markdown shown: the chosen sections of the README the program was built with, or a
    // line that points to the man page when the build carries none.
    static QString ManualText();

    QTextBrowser* m_text = nullptr;
};
