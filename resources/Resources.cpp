/*
 * Serves resource text by numeric identifier and assembles the application icon from the PNG files
 * embedded under Qt's :/icons resource path, subfolders included.
 */
#include "resources/Resources.h"

#include "resources/resource.h"

#include <QDirIterator>

QString LoadResourceString(int id)
{
    switch (id) {
    case IDS_ABOUTBOX:
        return QStringLiteral("&About KorvoRS232CControl...");
    default:
        return {};
    }
}

QIcon LoadAppIcon()
{
    QIcon icon;
    QDirIterator images(QStringLiteral(":/icons"), {QStringLiteral("*.png")}, QDir::Files,
                        QDirIterator::Subdirectories);
    while (images.hasNext())
        icon.addFile(images.next());
    return icon;
}
