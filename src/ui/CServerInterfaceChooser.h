#pragma once

#include <QList>
#include <QWidget>

class CTarnwickModel;
class QComboBox;

// The "Interface" drop-down beside the server's buttons: the adapter the server broadcasts
// through when a request does not say which, with the same names the binding windows offer.
// Choosing one sets it for the whole program, as the binding windows' chooser does. Unlike
// theirs it can show no choice at all: opening the main window must not pick a link for the
// server behind the operator's back.
class CServerInterfaceChooser : public QWidget {
    Q_OBJECT
public:
    CServerInterfaceChooser(CTarnwickModel& model, QWidget* parent);

    // Fills the list with the adapters read at start-up and shows the one chosen.
    void ShowAdapters();
    // Shows the adapter chosen now, wherever it was chosen (a binding window may have).
    void ShowChosen();
    // Chooses the adapter with this interface name; false, with nothing chosen, when the host
    // has no such adapter.
    bool ChooseInterface(const QString& interfaceName);

    QComboBox* m_box = nullptr;

signals:
    // The operator chose an adapter here.
    void interfaceChosen();

private:
    void OnChoice(int index);

    CTarnwickModel& m_model;
    // The name table position of each item of the box.
    QList<int> m_positions;
};
