// A bare Qt dialog, the smallest program the console's start-up is held against: a label and a
// button, shown, and its moment on screen and peak memory printed.

#include "bench/StartupReport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char* argv[])
{
    StartupReport::UseOffscreenUnlessNamed();
    QApplication application(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Bare dialog"), &dialog));
    layout->addWidget(new QPushButton(QStringLiteral("OK"), &dialog));
    dialog.show();
    return StartupReport::PrintWhenReady(dialog);
}
