#pragma once

#include "tests/console/ConsoleHarness.h"
#include "tests/motion/LineReading.h"

#include "console/RefreshPeriods.h"
#include "plain/LineProtocol.h"
#include "resources/resource.h"

#include <QList>
#include <QString>

#include <chrono>

// The controls a move locks while it is awaited, and those that stay usable meanwhile.
inline const QList<int> kLockedInWait{IDOK,
                                      IDCANCEL,
                                      IDC_BUTTON_PLUS,
                                      IDC_BUTTON_MINUS,
                                      IDC_EDIT_INITIAL_SPEED,
                                      IDC_EDIT_ACCELERATION,
                                      IDC_EDIT_DRIVING_SPEED,
                                      IDC_EDIT_PULSE,
                                      IDC_RADIO_CONTINUOUS,
                                      IDC_RADIO_STEP,
                                      IDC_RADIO_ORIGIN,
                                      IDC_BUTTON_POSITION_SETTING,
                                      IDC_BUTTON_AXIS_SETTINGS};
inline const QList<int> kUsableInWait{IDC_BUTTON_STOP, IDC_COMBO_COMMPORT, IDC_COMBO_AXIS};

// The refresh timer's ticks as the line shows them. The period the console asks for is checked
// exactly where it asks for it; on the line a tick may show up to the slack early, and the ticks,
// held up by the exchanges between them, still come less than twice the period apart on average.
constexpr std::chrono::milliseconds kTickSlack{50};
inline double EarliestTickMs(std::chrono::milliseconds period)
{
    return double((period - kTickSlack).count());
}
inline bool MeanTickPeriodFits(double meanMs, std::chrono::milliseconds period)
{
    return meanMs >= EarliestTickMs(period) && meanMs <= 2.0 * double(period.count());
}

// The pause after the stop command as the line shows it: the controller stamps a byte as it takes
// it, up to the slack after the console wrote it.
constexpr std::chrono::milliseconds kStampSlack{10};
inline double ShortestStopSettleMs()
{
    return double((KorvoLine::kStopSettle - kStampSlack).count());
}

inline LineReading Line(ConsoleHarness& h)
{
    return ReadLine(h.Sim().Trace().Entries());
}

// The move started by `command` is being awaited: it is on the line, and every status query
// answered since found the axis moving. Seen from an event handler, that is from inside the wait.
inline bool AwaitingMove(const LineReading& line, const QByteArray& command)
{
    const int at = line.IndexOf(command);
    if (at < 0)
        return false;
    for (int i = at + 1; i < line.exchanges.size(); ++i) {
        const Exchange& x = line.exchanges[i];
        if (x.command.startsWith('%') && !x.ReportsMoving())
            return false;
    }
    return true;
}

// What the form showed at one moment inside a wait, and how far the line had got by then.
struct FormSnapshot {
    int exchanges = 0;
    QList<int> lockedButEnabled;
    QList<int> usableButDisabled;
    QString status;
    QString position;
    bool timerRunning = false;
    std::chrono::milliseconds timerPeriod{0};
};

inline FormSnapshot TakeSnapshot(ConsoleHarness& h, const LineReading& line)
{
    FormSnapshot s;
    s.exchanges = int(line.exchanges.size());
    for (int id : kLockedInWait) {
        if (h.Enabled(id))
            s.lockedButEnabled << id;
    }
    for (int id : kUsableInWait) {
        if (!h.Enabled(id))
            s.usableButDisabled << id;
    }
    s.status = h.Status();
    s.position = h.Position();
    s.timerRunning = h.Console().IsTimerRunning(h.Console().TimerId());
    s.timerPeriod = h.Console().TimerPeriod(h.Console().TimerId());
    return s;
}

// The controls not as an unlocked form has them: every operating control enabled, the pulse
// count only where the drive mode uses it, both lists usable.
inline QList<int> NotUnlocked(ConsoleHarness& h)
{
    QList<int> wrong;
    for (int id : kLockedInWait) {
        const bool expected =
            id != IDC_EDIT_PULSE
            || h.Console().GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN) == IDC_RADIO_STEP;
        if (h.Enabled(id) != expected)
            wrong << id;
    }
    for (int id : kUsableInWait) {
        if (!h.Enabled(id))
            wrong << id;
    }
    return wrong;
}
