#pragma once

#include "framework/Dialog.h"

// The About box: the icon, the program's name and version, and its legal notice.
class CAboutDlg : public CDialog
{
    Q_OBJECT

public:
    CAboutDlg();
};
