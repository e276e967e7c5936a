#include "CQtMessageSink.h"

#include "common/TerminalText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdio>

namespace {
// The texts keep their CR LF line breaks; a Qt label breaks lines at LF alone.
QString displayText(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown;
}

// A box belongs to the window the operator is looking at.
QWidget* ownerOrActive(QWidget* owner) {
    return owner ? owner : QApplication::activeWindow();
}

// One line: the message's own line breaks become spaces, and whatever else it quotes from a
// file or a device is escaped.
void printLine(const QString& caption, const QString& text) {
    const QString line = displayText(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(),
                 terminaltext::Escaped(line).toLocal8Bit().constData());
    std::fflush(stderr);
}
} // namespace

void CQtMessageSink::Warning(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, displayText(text), QMessageBox::Ok,
                    ownerOrActive(owner));
    // Texts carry what devices and files supply: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool CQtMessageSink::Question(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, displayText(text),
                    QMessageBox::Yes | QMessageBox::No, ownerOrActive(owner));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CQtMessageSink::Report(QWidget* owner, const QString& caption, const QString& text,
                            const QString& details, bool warning) {
    // A message box grows with its text; a long list of details goes into a scrolling area
    // of a fixed height instead, so the box and its OK button stay on the screen.
    QDialog box(ownerOrActive(owner));
    box.setWindowTitle(caption);
    box.setObjectName(QStringLiteral("reportBox"));
    auto* icon = new QLabel(&box);
    const QStyle::StandardPixmap picture =
        warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    icon->setPixmap(box.style()->standardIcon(picture, nullptr, &box).pixmap(size, size));
    auto* label = new QLabel(displayText(text), &box);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(label, 1);
    auto* layout = new QVBoxLayout(&box);
    layout->addLayout(top);
    if (!details.isEmpty()) {
        auto* area = new QPlainTextEdit(displayText(details), &box);
        area->setObjectName(QStringLiteral("details"));
        area->setReadOnly(true);
        area->setLineWrapMode(QPlainTextEdit::NoWrap);
        area->setMinimumWidth(area->fontMetrics().averageCharWidth() * 70);
        area->setFixedHeight(area->fontMetrics().lineSpacing() * 12);
        layout->addWidget(area);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    box.exec();
}

void CStderrMessageSink::Warning(QWidget*, const QString& caption, const QString& text) {
    printLine(caption, text);
}

bool CStderrMessageSink::Question(QWidget*, const QString& caption, const QString& text) {
    printLine(caption, text + QStringLiteral(" [No]"));
    return false;
}

void CStderrMessageSink::Report(QWidget*, const QString& caption, const QString& text,
                                const QString& details, bool) {
    printLine(caption, details.isEmpty() ? text : text + QLatin1Char('\n') + details);
}
