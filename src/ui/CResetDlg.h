#pragma once

#include <QDialog>

class CMacOctetFields;

// "Reset Device with Network Default": the MAC address of the device to reset, typed or
// taken from the selected row. OK takes the six fields as they stand.
class CResetDlg : public QDialog {
    Q_OBJECT
public:
    // mac: the selected row's MAC text, or empty.
    explicit CResetDlg(const QString& mac, QWidget* parent = nullptr);

    void accept() override;

    QString m_strMacHex; // the six fields joined without separators, after OK

private:
    CMacOctetFields* m_octets;
};
