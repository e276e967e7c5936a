/*
 * Builds the About dialog entirely in its constructor: the labels and the OK button are made as
 * children of the dialog, which deletes them with itself, and are then placed in a grid.
 */
#include "CAboutDlg.h"

#include "ui/Pictures.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Tarnwick"));
    setObjectName(QStringLiteral("aboutDialog"));
    auto* icon = new QLabel(this);
    icon->setPixmap(pictures::ApplicationIcon().pixmap(32, 32));
    auto* version = new QLabel(QStringLiteral("Tarnwick Version 1.000"), this);
    version->setObjectName(QStringLiteral("versionText"));
    auto* line = new QLabel(
        QStringLiteral("BOOTP server and setup tool for EtherNet/IP and Modbus TCP adapters"),
        this);
    // Added since: the version as the package gives it, and where the full manual is.
    auto* package = new QLabel(
        QStringLiteral("Package version %1").arg(QStringLiteral(TARNWICK_PACKAGE_VERSION)), this);
    package->setObjectName(QStringLiteral("packageVersion"));
    auto* manual = new QLabel(
        QStringLiteral("Manual: man tarnwick, or Tarnwick Help (F1) in the main window"), this);
    manual->setObjectName(QStringLiteral("manualHint"));
    // Lets the user mark and copy the package version and the manual hint.
    for (QLabel* label : {package, manual})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    // Enter presses this button.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    // The icon spans the four text rows, so its height does not stretch the first one.
    grid->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
    grid->addWidget(version, 0, 1);
    grid->addWidget(line, 1, 1);
    grid->addWidget(package, 2, 1);
    grid->addWidget(manual, 3, 1);
    grid->addWidget(ok, 0, 2, Qt::AlignTop);
    grid->setHorizontalSpacing(16);
    // Holds the dialog at the size its layout asks for, so the user cannot resize it and longer
    // texts still fit.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}
