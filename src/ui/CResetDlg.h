#pragma once

#include <QDialog>

class CMacOctetFields;
class CMessageSink;

// "Reset Device with Network Default": the MAC address of the device to reset, typed or
// taken from the selected row. OK takes the six fields as they stand.
class CResetDlg : public QDialog {
    Q_OBJECT
public:
    // mac: the selected row's MAC text, or empty.
    CResetDlg(const QString& mac, CMessageSink& messages, QWidget* parent = nullptr);

    void accept() override;

    QString m_strMacHex; // the six fields joined without separators, after OK

private:
    CMessageSink& m_messages;
    CMacOctetFields* m_octets;
};
