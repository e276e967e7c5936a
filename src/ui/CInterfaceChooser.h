#pragma once

#include <QObject>

class CIpAddressEdit;
class CTarnwickModel;
class QComboBox;

// The "Interface" drop-down of the binding windows. Choosing an adapter loads its values
// into the host parameters at once, for the whole program, and shows its mask and gateway.
class CInterfaceChooser : public QObject {
    Q_OBJECT
public:
    CInterfaceChooser(CTarnwickModel& model, QComboBox* box, CIpAddressEdit* mask,
                      CIpAddressEdit* gateway, QObject* parent);

private:
    void OnChoice(int index);
    CTarnwickModel& m_model;
    CIpAddressEdit* m_mask;
    CIpAddressEdit* m_gateway;
};
