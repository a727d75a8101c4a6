/*
 * Carries the settings of one axis between m_settings and the dialog's fields. OnInitDialog turns
 * the values into field texts before the base class's OnInitDialog runs; DoDataExchange then moves
 * them to the controls or back. On the way back the fields are checked one after another into a
 * copy, and m_settings takes that copy only if none has failed.
 */
#include "console/AxisSettingsDlg.h"

#include "console/AxisSettingsFile.h"
#include "framework/DataExchange.h"
#include "resources/resource.h"

#include <QLabel>
#include <QLocale>

#include <cmath>

namespace {

QString LimitText(const std::optional<int>& limit)
{
    return limit ? QString::number(*limit) : QString();
}

// A soft limit as typed: nothing for none, or an integer.
void ExchangeLimit(CDataExchange* pDX, int id, QString& text, std::optional<int>& limit)
{
    DDX_Text(pDX, id, text);
    // When the fields are being filled, or an earlier check has failed, the limit stays as it is.
    if (pDX->Failed() || !pDX->m_bSaveAndValidate)
        return;
    if (text.trimmed().isEmpty()) {
        limit.reset();
        return;
    }
    int value = 0;
    if (!ParseDialogInteger(text, &value)) {
        pDX->Fail(QStringLiteral("Please enter an integer, or nothing for no soft limit."));
        return;
    }
    limit = value;
}

} // namespace

CAxisSettingsDlg::CAxisSettingsDlg(QWidget* pParent) : CDialog(IDD_AXIS_SETTINGS, pParent)
{
}

bool CAxisSettingsDlg::OnInitDialog()
{
    // A device's stable name is one long word: it goes on a line of its own, whole.
    if (auto* line = GetDlgItemAs<QLabel>(IDC_STATIC_AXIS_LINE)) {
        line->setText(QString(m_strAxisLine).replace(QStringLiteral(" of "), QStringLiteral(" of\n")));
        line->setToolTip(m_strAxisLine);
    }
    m_strUnit = m_settings.unit.name;
    // Fifteen significant digits show 1000 as "1000" and 2.5 as "2.5", in the same C locale that
    // DoDataExchange parses with.
    m_strPulsesPerUnit = QLocale::c().toString(m_settings.unit.pulsesPerUnit, 'g', 15);
    m_nDecimals = m_settings.unit.decimals;
    m_strLowerLimit = LimitText(m_settings.lowerLimit);
    m_strUpperLimit = LimitText(m_settings.upperLimit);
    return CDialog::OnInitDialog();
}

void CAxisSettingsDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    AxisSettings read = m_settings;

    DDX_Text(pDX, IDC_EDIT_UNIT, m_strUnit);
    if (pDX->m_bSaveAndValidate && !pDX->Failed()) {
        if (m_strUnit.trimmed().isEmpty())
            pDX->Fail(QStringLiteral("Please enter the unit's name, such as pulse, mm, um or deg."));
        read.unit.name = m_strUnit.trimmed();
    }

    DDX_Text(pDX, IDC_EDIT_PULSES_PER_UNIT, m_strPulsesPerUnit);
    if (pDX->m_bSaveAndValidate && !pDX->Failed()) {
        bool ok = false;
        const double scale = QLocale::c().toDouble(m_strPulsesPerUnit.trimmed(), &ok);
        // !(scale > 0.0) refuses NaN too, which scale <= 0.0 would let through.
        if (!ok || !(scale > 0.0) || !std::isfinite(scale))
            pDX->Fail(QStringLiteral("Please enter the pulses per unit as a number above 0, such as 1000 or 2.5."));
        read.unit.pulsesPerUnit = scale;
    }

    DDX_Text(pDX, IDC_EDIT_DECIMALS, m_nDecimals);
    DDV_MinMaxInt(pDX, m_nDecimals, 0, kMaxUnitDecimals);
    read.unit.decimals = m_nDecimals;

    ExchangeLimit(pDX, IDC_EDIT_LOWER_LIMIT, m_strLowerLimit, read.lowerLimit);
    ExchangeLimit(pDX, IDC_EDIT_UPPER_LIMIT, m_strUpperLimit, read.upperLimit);
    // Equal limits are refused: 500 and 500 fail, 499 and 500 pass. A single limit has nothing to
    // be compared with.
    if (pDX->m_bSaveAndValidate && !pDX->Failed() && read.lowerLimit && read.upperLimit
        && *read.lowerLimit >= *read.upperLimit)
        pDX->Fail(QStringLiteral("The lower soft limit must lie below the upper soft limit."));

    if (pDX->m_bSaveAndValidate && !pDX->Failed())
        m_settings = read;
}
