#pragma once

#include "console/AxisFacts.h"
#include "framework/Dialog.h"

// The Axis settings dialog: the unit of one axis of one line and its soft limits, handed back
// as a plain value once OK has found every field valid.
class CAxisSettingsDlg : public CDialog
{
    Q_OBJECT

public:
    explicit CAxisSettingsDlg(QWidget* pParent = nullptr);

    // Which axis of which line the dialog edits, as its first line says it.
    QString m_strAxisLine;
    AxisSettings m_settings;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;

private:
    QString m_strUnit;
    QString m_strPulsesPerUnit;
    int m_nDecimals = 0;
    QString m_strLowerLimit;
    QString m_strUpperLimit;
};
