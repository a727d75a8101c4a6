#include "framework/Notice.h"

#include <QCoreApplication>
#include <QMessageBox>

void ShowNotice(QWidget* owner, const QString& text)
{
    auto* box =
        new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // Shown beside the console, not in its place: the keyboard stays where the operator had it,
    // and a jog button held meanwhile stays held.
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->show();
}
