/*
 * Makes the parts of small address dialogs: two closing buttons, a tab chain and a box of labelled
 * fields. The caller creates the fields and buttons and passes them in; the layout step places
 * them and adds the labels. Qt's parent links own the results, so nothing is deleted here.
 */
#include "DialogParts.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dialogparts {

QPushButton* okButton(QDialog* dialog) {
    auto* ok = new QPushButton(QStringLiteral("Ok"), dialog);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return ok;
}

QPushButton* cancelButton(QDialog* dialog) {
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Enter on a focused Cancel cancels; in a field it still means Ok.
    cancel->setAutoDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return cancel;
}

void chainTabOrder(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        // The first control has nothing before it to link from, so three controls make two links
        // and a single one changes nothing.
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

void layOutAddressSetup(QDialog* dialog, QGroupBox* box, QLayout* macRow, QWidget* ip,
                        QWidget* mask, QWidget* gateway, QWidget* interface, QPushButton* ok,
                        QPushButton* cancel) {
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(QStringLiteral("Mac Address"), box), 0, 0);
    grid->addLayout(macRow, 0, 1);
    const char* labels[] = {"IP Address", "Subnet Mask", "Gateway", "Interface"};
    QWidget* fields[] = {ip, mask, gateway, interface};
    // Row 0 holds the MAC address, so the arrays run one behind the grid: row 4 takes entry 3, the
    // interface. Both arrays must keep the same order.
    for (int row = 1; row <= 4; ++row) {
        grid->addWidget(new QLabel(QString::fromLatin1(labels[row - 1]), box), row, 0);
        grid->addWidget(fields[row - 1], row, 1);
    }
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* top = new QHBoxLayout(dialog);
    top->addWidget(box);
    top->addLayout(buttons);
    // Holds the window at its size hint, so it cannot be resized.
    top->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace dialogparts
