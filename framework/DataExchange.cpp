#include "framework/DataExchange.h"

#include "framework/Dialog.h"
#include "framework/IntegerText.h"

#include <QLineEdit>

CDataExchange::CDataExchange(CDialog* dialog, bool saveAndValidate, std::optional<int> onlyControl)
    : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate), m_onlyControl(onlyControl)
{
}

void CDataExchange::Fail(const QString& message)
{
    m_failed = true;
    m_pDlgWnd->ReportValidationFailure(message);
    if (QWidget* control = m_pDlgWnd->GetDlgItem(m_lastControl)) {
        control->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->selectAll();
    }
}

bool ParseDialogInteger(const QString& text, int* value)
{
    const LeadingInteger read = ReadLeadingInteger(text);
    qsizetype i = read.end;
    while (i < text.size() && IsIntegerBlank(text[i]))
        ++i;
    // Blanks after the number are skipped, so "12 " gives 12, but "12a" leaves the 'a' unread and
    // is refused with *value untouched.
    if (!read.value || i != text.size())
        return false;
    *value = *read.value;
    return true;
}

QString IntegerRequiredMessage()
{
    return QStringLiteral("Please enter an integer.");
}

QString IntegerRangeMessage(int minValue, int maxValue)
{
    return QStringLiteral("Please enter an integer between %1 and %2.").arg(minValue).arg(maxValue);
}

void DDX_Text(CDataExchange* pDX, int id, int& value)
{
    if (pDX->Failed())
        return;
    pDX->PrepareEditCtrl(id);
    if (pDX->Skipping())
        return;
    if (!pDX->m_bSaveAndValidate) {
        pDX->m_pDlgWnd->SetDlgItemText(id, QString::number(value));
        return;
    }
    int read = 0;
    if (!ParseDialogInteger(pDX->m_pDlgWnd->GetDlgItemText(id), &read)) {
        pDX->Fail(IntegerRequiredMessage());
        return;
    }
    value = read;
}

void DDX_Text(CDataExchange* pDX, int id, QString& value)
{
    if (pDX->Failed())
        return;
    pDX->PrepareEditCtrl(id);
    if (pDX->Skipping())
        return;
    if (pDX->m_bSaveAndValidate)
        value = pDX->m_pDlgWnd->GetDlgItemText(id);
    else
        pDX->m_pDlgWnd->SetDlgItemText(id, value);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue)
{
    if (pDX->Failed() || !pDX->m_bSaveAndValidate || pDX->Skipping())
        return;
    if (value < minValue || value > maxValue)
        pDX->Fail(IntegerRangeMessage(minValue, maxValue));
}
