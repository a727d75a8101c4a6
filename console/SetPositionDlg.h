#pragma once

#include "framework/Dialog.h"

// The Input position dialog: offers a position for editing and hands back the value confirmed
// with OK, within the controller's counter range.
class CSetPositionDlg : public CDialog
{
    Q_OBJECT

public:
    static constexpr int kMinPosition = -9999999;
    static constexpr int kMaxPosition = 9999999;

    explicit CSetPositionDlg(QWidget* pParent = nullptr);

    int m_nInputPosition = 0;
    // Whether m_nInputPosition was just read from the controller. A position that was not read
    // is not offered: the field opens empty, for the operator to type one.
    bool m_bPositionRead = true;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
};
