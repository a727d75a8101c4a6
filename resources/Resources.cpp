#include "resources/Resources.h"

#include "resources/resource.h"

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
    icon.addFile(QStringLiteral(":/icons/korvo-32.xpm"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/korvo-16.xpm"), QSize(16, 16));
    return icon;
}
