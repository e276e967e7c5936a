#include "CHelpDlg.h"

#include "core/OperatorManual.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

CHelpDlg::CHelpDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("helpDialog"));
    setWindowTitle(QStringLiteral("Tarnwick Help"));
    // A window of its own that can be resized and maximised, not a box over the main window.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("helpText"));
    m_text->setOpenExternalLinks(true);
    m_text->setMarkdown(ManualText());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_text);
    column->addWidget(buttons);
    // Wide enough for the README's lines at their usual font.
    resize(760, 640);
    m_text->setFocus();
}

QString CHelpDlg::ManualText() {
    QFile readme(QStringLiteral(":/manual/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return QStringLiteral("This build carries no manual. See `man tarnwick`.");
    return operatormanual::Sections(QString::fromUtf8(readme.readAll()),
                                    operatormanual::SectionTitles());
}
