#pragma once

#include <QString>

#include <optional>

class CDialog;
class QWidget;

// One run of a dialog's data exchange in one direction. Reading the controls stops at the first
// failure: every later exchange of the same run does nothing, so the fields after the failing one
// keep their values.
class CDataExchange
{
public:
    // A run of every control, or of control onlyControl alone (its range test included).
    CDataExchange(CDialog* dialog, bool saveAndValidate, std::optional<int> onlyControl = std::nullopt);

    CDialog* const m_pDlgWnd;
    const bool m_bSaveAndValidate;

    bool Failed() const { return m_failed; }
    // The control last exchanged, where the focus goes when its range test fails.
    void PrepareEditCtrl(int id)
    {
        m_lastControl = id;
        m_skipping = m_onlyControl && *m_onlyControl != id;
    }
    // The run leaves the control last prepared, and its range test, alone.
    bool Skipping() const { return m_skipping; }
    // Reports the failure, puts the focus on the failing control with its text selected and
    // ends the run.
    void Fail(const QString& message);

private:
    const std::optional<int> m_onlyControl;
    int m_lastControl = -1;
    bool m_skipping = false;
    bool m_failed = false;
};

void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, QString& value);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue);

// An integer as the exchange accepts it: optional white space, an optional sign, decimal digits,
// optional white space, within the 32-bit range. Anything else, including a number too large for
// 32 bits, is not an integer.
bool ParseDialogInteger(const QString& text, int* value);

QString IntegerRequiredMessage();
QString IntegerRangeMessage(int minValue, int maxValue);
