#pragma once

#include <QString>

class QWidget;

// Where the windows ask the operator for a file. Tests put in a chooser that answers with
// a prepared path instead of opening a dialog.
class CFileChooser {
public:
    virtual ~CFileChooser() = default;
    // The chosen path, or an empty text when the operator cancelled.
    virtual QString OpenFileName(QWidget* owner, const QString& caption) = 0;
    virtual QString SaveFileName(QWidget* owner, const QString& caption) = 0;
};
