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

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
};
