#pragma once

#include <QIcon>
#include <QString>

// The string table: the text of a string resource, or an empty text for an unknown identifier.
QString LoadResourceString(int id);

// The application icon IDR_MAINFRAME, with an image for every size of the desktop's icon theme
// (16 to 256 px), so that a window manager or a taskbar at any scale draws it sharp.
QIcon LoadAppIcon();
