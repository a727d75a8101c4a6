#pragma once

#include "console/FieldRanges.h"
#include "framework/Dialog.h"

// The Input position dialog: offers a position for editing and hands back the value confirmed
// with OK, within the controller's counter range.
class CSetPositionDlg : public CDialog
{
    Q_OBJECT

public:
    static constexpr int kMinPosition = KorvoFields::kPosition.min;
    static constexpr int kMaxPosition = KorvoFields::kPosition.max;

    explicit CSetPositionDlg(QWidget* pParent = nullptr);

    int m_nInputPosition = 0;
    // Whether m_nInputPosition was just read from the controller. A position that was not read
    // is not offered: the field opens empty, for the operator to type one.
    bool m_bPositionRead = true;
    // What the operator should know before confirming (what becomes of the soft limits, where
    // the offered value comes from), shown under the field; none by default.
    QString m_strNote;

protected:
    // The note's place under the template's controls, in dialog units.
    static constexpr int kNoteLeft = 5;
    static constexpr int kNoteTop = 40;
    static constexpr int kNoteWidth = 126;
    static constexpr int kNoteMargin = 4;

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
};
