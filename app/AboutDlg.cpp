/*
 * Builds the About box from its dialog resource, with no parent window.
 */
#include "app/AboutDlg.h"

#include "resources/resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX, nullptr)
{
}
