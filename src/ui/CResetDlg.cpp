#include "CResetDlg.h"

#include "ui/CMacOctetFields.h"
#include "ui/DialogParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CResetDlg::CResetDlg(const QString& mac, CMessageSink& messages, QWidget* parent)
    : QDialog(parent), m_messages(messages) {
    setWindowTitle(QStringLiteral("Reset Device with Network Default"));
    setObjectName(QStringLiteral("resetDialog"));
    QPushButton* ok = dialogparts::okButton(this);
    QPushButton* cancel = dialogparts::cancelButton(this);
    m_octets = new CMacOctetFields(this, ok);

    QHBoxLayout* macRow = m_octets->CreateRow(this);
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

    // A heard MAC (17 characters once spaces are gone) is split into the fields; a shorter
    // one, such as a typed MAC with one-digit octets, leaves them empty.
    QString text = mac;
    text.remove(QLatin1Char(' '));
    if (text.size() == 17) {
        text.remove(QLatin1Char('-'));
        for (int i = 0; i < 6; ++i)
            m_octets->field(i)->setText(text.mid(2 * i, 2));
    }
    m_octets->field(0)->setFocus();
}

void CResetDlg::accept() {
    m_strMacHex = m_octets->joined(QString());
    QDialog::accept();
}
