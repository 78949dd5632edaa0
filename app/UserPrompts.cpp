#include "app/UserPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

void WidgetUserPrompts::showCritical(QWidget* parent, const QString& title, const QString& text)
{
    // Built by hand rather than with QMessageBox::critical(), which would make
    // Ok the default button.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.exec();
}

QUrl WidgetUserPrompts::chooseExistingFile(QWidget* parent, const QString& caption,
                                           const QUrl& startAt, const QString& nameFilter)
{
    return QFileDialog::getOpenFileUrl(parent, caption, startAt, nameFilter);
}
