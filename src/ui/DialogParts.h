#pragma once

#include <QString>

#include <initializer_list>

class QDialog;
class QGroupBox;
class QLayout;
class QPushButton;
class QWidget;

// Small pieces the binding windows share.
namespace dialogparts {
// "Ok" (the default button) and "Cancel", wired to accept and reject.
QPushButton* okButton(QDialog* dialog);
QPushButton* cancelButton(QDialog* dialog);

// Puts the controls into the window's focus chain one after the other, in the order given,
// so Tab goes from each to the next. An address field counts as one control.
void chainTabOrder(std::initializer_list<QWidget*> controls);

// The binding windows' "IP Address Setup" box: the MAC address row, then the address, the
// mask, the gateway and the interface, with Ok and Cancel beside the box.
void layOutAddressSetup(QDialog* dialog, QGroupBox* box, QLayout* macRow, QWidget* ip,
                        QWidget* mask, QWidget* gateway, QWidget* interface, QPushButton* ok,
                        QPushButton* cancel);
} // namespace dialogparts
