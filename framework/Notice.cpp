#include "framework/Notice.h"

#include <QCoreApplication>
#include <QMessageBox>

void ShowNotice(QWidget* owner, const QString& text)
{
    auto* box =
        new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // The box keeps its keys: Enter and Escape close it, and never reach the owner.
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    box->show();
    box->raise();
    box->activateWindow();
}
