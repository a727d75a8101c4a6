#pragma once

#include <QIcon>
#include <QString>

// The string table: the text of a string resource, or an empty text for an unknown identifier.
QString LoadResourceString(int id);

// The application icon IDR_MAINFRAME, with its 32 x 32 and 16 x 16 images.
QIcon LoadAppIcon();
