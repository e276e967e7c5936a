/*
 * Asks for the MAC address to reset and turns the six octet fields into a value on OK. The
 * constructor lays out and fills the fields; accept() checks them and stores the result only when
 * they read as an address. The caller reads m_mac and m_strMacHex after exec() has returned
 * Accepted.
 */
#include "CResetDlg.h"

#include "ui/CMacOctetFields.h"
#include "ui/CMessageSink.h"
#include "ui/DialogParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CResetDlg::CResetDlg(const std::optional<MacAddress>& mac, CMessageSink& messages, QWidget* parent)
    : QDialog(parent), m_messages(messages) {
    setWindowTitle(QStringLiteral("Reset Device with Network Default"));
    setObjectName(QStringLiteral("resetDialog"));
    QPushButton* ok = dialogparts::okButton(this);
    QPushButton* cancel = dialogparts::cancelButton(this);
    m_octets = new CMacOctetFields(this, ok);

    QHBoxLayout* macRow = m_octets->CreateRow(this);
    // Index 0 puts the label before the octet fields, which CreateRow() has already placed in the
    // row.
    macRow->insertWidget(0, new QLabel(QStringLiteral("Mac Address"), this));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* top = new QHBoxLayout(this);
    top->addLayout(macRow);
    top->addLayout(buttons);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    dialogparts::chainTabOrder({m_octets->field(0), m_octets->field(1), m_octets->field(2),
                                m_octets->field(3), m_octets->field(4), m_octets->field(5), ok,
                                cancel});

    if (mac)
        m_octets->setValue(*mac);
    m_octets->field(0)->setFocus();
}

void CResetDlg::accept() {
    // An empty window resets 00-00-00-00-00-00.
    const std::optional<MacAddress> mac =
        m_octets->isEmpty() ? std::optional<MacAddress>(MacAddress()) : m_octets->value();
    // Returning without QDialog::accept() keeps the window open, so the operator can correct the
    // fields.
    if (!mac) {
        m_messages.Warning(this, messages::kCaption, messages::kMacIsFalse);
        return;
    }
    m_mac = *mac;
    // 00-11-22-33-44-55 becomes 001122334455.
    m_strMacHex = m_mac.toText().remove(QLatin1Char('-'));
    QDialog::accept();
}
