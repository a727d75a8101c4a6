#include "framework/Notice.h"

#include <QCoreApplication>
#include <QMessageBox>

void ShowNotice(QWidget* owner, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}
