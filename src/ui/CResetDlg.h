#pragma once

#include "common/MacAddress.h"

#include <QDialog>

#include <optional>

class CMacOctetFields;
class CMessageSink;

// "Reset Device with Network Default": the MAC address of the device to reset, typed or
// taken from the selected row. OK refuses a field that is not one or two hex digits, except
// that a window left empty resets 00-00-00-00-00-00.
class CResetDlg : public QDialog {
    Q_OBJECT
public:
    // mac: the selected row's MAC, which fills the fields; none leaves them empty.
    CResetDlg(const std::optional<MacAddress>& mac, CMessageSink& messages,
              QWidget* parent = nullptr);

    void accept() override;

    // After OK: the MAC, and its twelve digits.
    MacAddress m_mac;
    QString m_strMacHex;

private:
    CMessageSink& m_messages;
    CMacOctetFields* m_octets;
};
