#pragma once

#include <QString>

class QDialog;
class QPushButton;
class QLayout;

// Small pieces the binding windows share.
namespace dialogparts {
// "Ok" (the default button) and "Cancel", wired to accept and reject.
QPushButton* okButton(QDialog* dialog);
QPushButton* cancelButton(QDialog* dialog);
} // namespace dialogparts
