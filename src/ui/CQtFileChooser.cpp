/*
 * Asks for a CSV file to open or save through Qt's file dialog; both methods return an empty
 * string when the operator cancels.
 */
#include "CQtFileChooser.h"

#include <QFileDialog>

namespace {
const QString kFilter = QStringLiteral("CSV files (*.csv);;All files (*)");
}

QString CQtFileChooser::OpenFileName(QWidget* owner, const QString& caption) {
    return QFileDialog::getOpenFileName(owner, caption, QString(), kFilter);
}

QString CQtFileChooser::SaveFileName(QWidget* owner, const QString& caption) {
    QFileDialog dialog(owner, caption, QString(), kFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets one: "list" becomes "list.csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
