// The machine's facts of each axis of each line: the unit the form shows beside the pulses, the
// soft limits, and what the console remembers of the axis from one run to the next.

#include "console/KorvoRS232CControlDlg.h"

#include "console/AxisSettingsDlg.h"
#include "console/CommandText.h"
#include "console/FieldRanges.h"
#include "console/SetPositionDlg.h"
#include "console/SoftLimits.h"
#include "framework/DataExchange.h"
#include "link/neighbours/StableNames.h"
#include "resources/resource.h"

#include <QTimer>

namespace {

constexpr char kStableNameFolder[] = "/dev/serial/by-id/";

// A line is known by the stable name of its device where it has one, so that an adapter keeps
// its axes' facts in whichever socket it is plugged into.
QString LineOfDevice(const QString& device)
{
    if (device.startsWith(QLatin1String(kStableNameFolder)))
        return device;
    const QStringList stable = StableNamesOf(device);
    return stable.isEmpty() ? device : stable.first();
}

int RadioOf(DriveMode mode)
{
    switch (mode) {
    case DriveMode::Continuous:
        return IDC_RADIO_CONTINUOUS;
    case DriveMode::Step:
        return IDC_RADIO_STEP;
    case DriveMode::Origin:
        return IDC_RADIO_ORIGIN;
    }
    return IDC_RADIO_CONTINUOUS;
}

std::optional<DriveMode> ModeOfRadio(int id)
{
    switch (id) {
    case IDC_RADIO_CONTINUOUS:
        return DriveMode::Continuous;
    case IDC_RADIO_STEP:
        return DriveMode::Step;
    case IDC_RADIO_ORIGIN:
        return DriveMode::Origin;
    default:
        return std::nullopt;
    }
}

} // namespace

AxisKey CKorvoRS232CControlDlg::AxisKeyOfSelection() const
{
    return AxisKey{LineOfDevice(LineName(m_line->GetCommPort())), GetAxisLetter().at(0).toLatin1()};
}

// The form takes up the facts of the axis now selected, after keeping what the operator used on
// the one it leaves. What was remembered is restored only while nothing moves: a jog held or a
// move awaited goes on with the fields and the drive mode it started with.
void CKorvoRS232CControlDlg::TakeUpSelectedAxis()
{
    const AxisKey key = AxisKeyOfSelection();
    if (key == m_axisKey)
        return;
    RememberAxis();
    m_axisKey = key;
    m_strAxisDevice = LineName(m_line->GetCommPort());
    m_axisFacts = m_axisFile.Facts(key);
    ShowAxisFacts();
    if (!MotionMayRun() && !m_bHoldJogging && m_nWaitDepth == 0)
        RestoreRemembered(m_axisFacts.memory);
}

AxisFacts CKorvoRS232CControlDlg::FactsNow() const
{
    AxisFacts facts = m_axisFacts;
    AxisMemory& memory = facts.memory;
    memory.initialSpeed = m_nInitialSpeed;
    memory.acceleration = m_nAcceleration;
    memory.drivingSpeed = m_nDrivingSpeed;
    memory.pulse = m_nPulse;
    if (const std::optional<DriveMode> mode =
            ModeOfRadio(GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN)))
        memory.driveMode = mode;
    if (const std::optional<int> position = LastPositionRead())
        memory.position = position;
    return facts;
}

// What the operator used on the axis, and its last position read, for the next time the axis is
// chosen, in this run or the next.
void CKorvoRS232CControlDlg::RememberAxis()
{
    if (m_axisKey.line.isEmpty())
        return;
    m_axisFacts = FactsNow();
    KeepAxisFacts(m_axisFile.Keep(m_axisKey, m_axisFacts));
}

void CKorvoRS232CControlDlg::KeepAxisFacts(const QString& writeError)
{
    if (writeError.isEmpty() || std::exchange(m_bAxisFileErrorShown, true) || IsEnded())
        return;
    Tell(QStringLiteral("The axis settings cannot be kept: %1.").arg(writeError));
}

void CKorvoRS232CControlDlg::RestoreRemembered(const AxisMemory& memory)
{
    if (memory.initialSpeed)
        m_nInitialSpeed = *memory.initialSpeed;
    if (memory.acceleration)
        m_nAcceleration = *memory.acceleration;
    if (memory.drivingSpeed)
        m_nDrivingSpeed = *memory.drivingSpeed;
    if (memory.pulse)
        m_nPulse = *memory.pulse;
    if (!memory.driveMode)
        return;
    const int nMode = RadioOf(*memory.driveMode);
    CheckRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN, nMode);
    SetJogCaptions(nMode == IDC_RADIO_ORIGIN);
    SetJogDescriptions(nMode);
    EnableDlgItem(IDC_EDIT_PULSE, nMode == IDC_RADIO_STEP && IsDlgItemEnabled(IDC_RADIO_STEP));
}

// The first position read on an axis in this run is compared with the one remembered from the
// last: a controller switched off meanwhile counts from 0 again. The console never sets the
// position itself; it says so and offers the remembered value, once the refresh is done.
void CKorvoRS232CControlDlg::CompareRememberedPosition()
{
    const std::optional<int> counted = m_position.Of(m_strAxisDevice, m_axisKey.axis).Current();
    if (!counted || m_positionsCompared.count(m_axisKey))
        return;
    m_positionsCompared.insert(m_axisKey);
    const std::optional<int> remembered = m_axisFacts.memory.position;
    if (!remembered || *remembered == *counted)
        return;
    QTimer::singleShot(0, this, [this, key = m_axisKey, remembered = *remembered, counted = *counted] {
        OfferRememberedPosition(key, remembered, counted);
    });
}

// Offered only while the axis still is the one compared and nothing moves: a modal dialog would
// keep STOP from the operator.
void CKorvoRS232CControlDlg::OfferRememberedPosition(const AxisKey& key, int remembered, int counted)
{
    if (IsEnded() || key != m_axisKey || MotionMayRun() || m_bHoldJogging || m_nWaitDepth > 0)
        return;
    CSetPositionDlg dlg(this);
    dlg.m_nInputPosition = remembered;
    dlg.m_strNote = QStringLiteral("The controller counts %1 on axis %2, but the console read %3 there when it last "
                                   "left it: the controller may have been switched off. OK sets the position to the "
                                   "value above (the soft limits stay as they are); Cancel keeps the controller's "
                                   "count.")
                        .arg(counted)
                        .arg(QLatin1Char(key.axis))
                        .arg(remembered);
    if (dlg.DoModal() != IDOK || IsEnded() || key != m_axisKey)
        return;
    m_nPosition = dlg.m_nInputPosition;
    SetPosition(m_nPosition);
    UpdateData(false);
}

// Beside every refresh of the fields; with the controller's own unit there is nothing to show
// beside the pulses, and nothing is done once the form shows nothing.
void CKorvoRS232CControlDlg::ShowInUnits()
{
    const AxisUnit& unit = m_axisFacts.settings.unit;
    const bool bUnit = !unit.IsPulse();
    if (!bUnit && !std::exchange(m_bUnitsShown, false))
        return;
    m_bUnitsShown = bUnit;
    for (const auto& [id, pulses] :
         {std::pair{IDC_STATIC_POSITION_UNIT, m_nPosition}, {IDC_STATIC_PULSE_UNIT, m_nPulse}}) {
        if (QWidget* label = GetDlgItem(id)) {
            const QString text = bUnit ? QStringLiteral("= ") + unit.Format(pulses) : QString();
            SetDlgItemText(id, text);
            label->setToolTip(text);
            label->setVisible(bUnit);
        }
    }
    for (const auto& [id, speed] :
         {std::pair{IDC_EDIT_INITIAL_SPEED, m_nInitialSpeed}, {IDC_EDIT_DRIVING_SPEED, m_nDrivingSpeed}}) {
        if (QWidget* field = GetDlgItem(id))
            field->setToolTip(bUnit ? QStringLiteral("%1 pps = %2/s").arg(speed).arg(unit.Format(speed)) : QString());
    }
}

// The Axis settings button tells what it would edit: the axis, its unit and its limits.
void CKorvoRS232CControlDlg::ShowAxisFacts()
{
    QWidget* button = GetDlgItem(IDC_BUTTON_AXIS_SETTINGS);
    if (!button)
        return;
    const AxisSettings& settings = m_axisFacts.settings;
    auto limit = [this](const std::optional<int>& value) {
        return value ? QString::number(*value) + InUnit(*value) : QStringLiteral("none");
    };
    const QString limits = settings.HasLimits() ? QStringLiteral("soft limits: lower %1, upper %2")
                                                      .arg(limit(settings.lowerLimit), limit(settings.upperLimit))
                                                : QStringLiteral("no soft limits");
    button->setToolTip(QStringLiteral("%1: unit %2; %3").arg(AxisOfLine(), settings.unit.name, limits));
}

// A settings file that could not be read in full is said once, over the console once it is on
// the screen: what the operator typed wrong, and that nothing of it is lost meanwhile.
void CKorvoRS232CControlDlg::ShowAxisSettingsProblems()
{
    const QStringList problems = m_axisFile.Problems();
    if (problems.isEmpty())
        return;
    Tell(QStringLiteral("The axis settings file could not be read in full:\n\n%1\n\nThe axes it names use "
                        "the defaults (pulses, no soft limits). The console leaves the file as it is until "
                        "you save an axis' settings (Axis settings...), which writes what the console "
                        "holds in its place.")
             .arg(problems.join(QLatin1Char('\n'))));
}

// The axis and its line as the operator reads them: "Axis X of /dev/serial/by-id/...".
QString CKorvoRS232CControlDlg::AxisOfLine() const
{
    const char axis = m_axisKey.axis ? m_axisKey.axis : GetAxisLetter().at(0).toLatin1();
    const QString line = m_axisKey.line.isEmpty() ? LineOfDevice(LineName(m_line->GetCommPort())) : m_axisKey.line;
    return QStringLiteral("Axis %1 of %2").arg(QLatin1Char(axis)).arg(line);
}

void CKorvoRS232CControlDlg::OnButtonAxisSettings()
{
    TakeUpSelectedAxis();
    CAxisSettingsDlg dlg(this);
    dlg.m_strAxisLine = AxisOfLine();
    dlg.m_settings = m_axisFacts.settings;
    if (dlg.DoModal() != IDOK || IsEnded())
        return;
    m_axisFacts.settings = dlg.m_settings;
    m_axisFacts = FactsNow();
    const QString error = m_axisFile.Save(m_axisKey, m_axisFacts);
    if (!error.isEmpty())
        Tell(QStringLiteral("The axis settings cannot be saved: %1.").arg(error));
    ShowAxisFacts();
    UpdateData(false);
}

std::optional<int> CKorvoRS232CControlDlg::LastPositionRead() const
{
    return m_position.Of(m_strAxisDevice, m_axisKey.axis).position;
}

QString CKorvoRS232CControlDlg::InUnit(int nPulses) const
{
    const AxisUnit& unit = m_axisFacts.settings.unit;
    return unit.IsPulse() ? QString() : QStringLiteral(" (= %1)").arg(unit.Format(nPulses));
}

// The position a move of the selected axis with soft limits starts from, read afresh so that the
// bound is exact; none, with the status saying why, while a move of the console's may still run
// or when the read fails. Without limits nothing more is read: the console moves as it always has.
std::optional<int> CKorvoRS232CControlDlg::PositionForLimits()
{
    std::optional<int> position;
    if (!MotionMayRun()) {
        m_nPosition = ReadPosition();
        position = m_position.Selected().Current();
    }
    if (!position) {
        m_strStatus = KorvoText::kPositionNotCurrent;
        UpdateData(false);
    }
    return position;
}

// The pulse count of a continuous jog: up to the limit ahead, so that the controller stops there
// by itself whatever becomes of the console, its guardian or the computer. None when nothing may
// be sent, the status saying why.
std::optional<int> CKorvoRS232CControlDlg::JogPulses(bool bPlus)
{
    const AxisSettings& settings = m_axisFacts.settings;
    if (!settings.HasLimits())
        return KorvoFields::kContinuousPulses;
    const std::optional<int> position = PositionForLimits();
    if (!position)
        return std::nullopt;
    const SoftLimits::JogBound bound = SoftLimits::BoundJog(settings, *position, bPlus);
    if (!bound.pulses) {
        m_strStatus = bPlus ? KorvoText::kAtUpperSoftLimit : KorvoText::kAtLowerSoftLimit;
        UpdateData(false);
    }
    return bound.pulses;
}

// A step move that would end past a soft limit is refused as a field out of range is: a message
// naming the limit, the pulse count focused for correction, nothing sent.
bool CKorvoRS232CControlDlg::StepWithinLimits(bool bPlus)
{
    const AxisSettings& settings = m_axisFacts.settings;
    if (!settings.HasLimits())
        return true;
    const std::optional<int> position = PositionForLimits();
    if (!position)
        return false;
    const std::optional<int> limit = SoftLimits::LimitPassedByStep(settings, *position, bPlus, m_nPulse);
    if (!limit)
        return true;
    const qint64 end = bPlus ? qint64(*position) + m_nPulse : qint64(*position) - m_nPulse;
    const qint64 left = bPlus ? qint64(*limit) - *position : qint64(*position) - *limit;
    const QString room = left > 0 ? QStringLiteral("At most %1 pulses are left %2 to it.")
                                        .arg(left)
                                        .arg(bPlus ? QStringLiteral("up") : QStringLiteral("down"))
                                  : QStringLiteral("The axis stands at or past it: move it the other way.");
    CDataExchange exchange(this, true);
    exchange.PrepareEditCtrl(IDC_EDIT_PULSE);
    exchange.Fail(
        QStringLiteral("A step of %1 pulses from %2 would end at %3, past the %4 soft limit %5%6: nothing was "
                       "sent. %7")
            .arg(m_nPulse)
            .arg(*position)
            .arg(end)
            .arg(bPlus ? QStringLiteral("upper") : QStringLiteral("lower"))
            .arg(*limit)
            .arg(InUnit(*limit), room));
    return false;
}

// What the Input position dialog says of the soft limits: that they move with the position, or
// that they stay, when the position they would move from could not be read.
QString CKorvoRS232CControlDlg::PositionSettingNote() const
{
    const AxisSettings& settings = m_axisFacts.settings;
    if (!settings.HasLimits())
        return {};
    auto limit = [](const std::optional<int>& value) {
        return value ? QString::number(*value) : QStringLiteral("none");
    };
    const QString limits =
        QStringLiteral("lower %1, upper %2").arg(limit(settings.lowerLimit), limit(settings.upperLimit));
    if (m_position.Selected().Current())
        return QStringLiteral("The soft limits (%1) move with the position by as many pulses as the new value differs "
                              "from %2, so that they stay where they are on the machine.")
            .arg(limits)
            .arg(*m_position.Selected().Current());
    return QStringLiteral("The position could not be read: the soft limits (%1) stay as they are. Check them in Axis "
                          "settings once the position is set.")
        .arg(limits);
}

void CKorvoRS232CControlDlg::ShiftLimitsWithPosition(int nBefore, int nAfter)
{
    m_axisFacts.settings = SoftLimits::ShiftedWithPosition(m_axisFacts.settings, nBefore, nAfter);
    m_axisFacts = FactsNow();
    ShowAxisFacts();
    KeepAxisFacts(m_axisFile.Keep(m_axisKey, m_axisFacts));
}
