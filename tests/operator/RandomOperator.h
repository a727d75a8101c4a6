#pragma once

#include "console/KorvoRS232CControlDlg.h"
#include "sim/SimEndpoint.h"
#include "tests/console/ScaledSecondClock.h"
#include "tests/operator/LineChecker.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

// What a run did and found.
struct OperatorFigures {
    int actions = 0;
    int faultsSwitched = 0;
    int adaptersPulled = 0;
    int dialogsOpened = 0;
    int validationReports = 0;
    qint64 hostBytes = 0;
    qint64 queries = 0;
    std::chrono::milliseconds longestUnresponsive{0};
    int finalStops = 0;   // more than one when the line failed again at the end
    QStringList breaches; // invariants broken: line trace and window
};

// A seeded random operator at the real console, offscreen, against simulated controllers on
// pseudo-terminals. It presses and releases the jog buttons through the window (also outside the
// button, and holds lost to another window), clicks STOP and the drive modes, chooses ports and
// axes, types numbers valid and not, works the Input position dialog and the About box from the
// context menu, switches every fault of the line on and off, and pulls the adapter, which comes
// back on another port. The ports are stable names (links in a folder of the run's own) that the
// port map points at, as an operator's map points at /dev/serial/by-id; a pulled adapter's new
// line gets the name of another port.
//
// Actions come from a timer, so that they also arrive while the console awaits a move or runs a
// modal dialog, as an operator's do. Every byte on every line goes through a LineChecker; a probe
// timer measures the longest stretch in which the window handled no event.
class RandomOperator
{
public:
    // One second of the console's whole-second clock, on which its windows are counted
    // (plain/LineProtocol.h).
    static constexpr std::chrono::milliseconds kSecond{100};

    RandomOperator(quint64 seed, int actions);
    ~RandomOperator();

    bool Start(QString* error);
    // Runs the actions, then closes what is open, clears the faults and lets the answers they
    // delayed arrive, brings the line back and clicks STOP (again, should the line fail once
    // more). True once that is done.
    bool Finished() const { return m_finished; }
    // Reads what the lines carried so far into the checkers.
    void CheckLines();
    // The live controller, the one the final STOP reaches.
    SimEndpoint& Live() { return *m_lines.back().endpoint; }
    // Whether an axis of the live line's controller moves.
    bool AnAxisMoves();
    OperatorFigures Figures();
    // The console's window and the live line as they stand, for a report.
    QString Describe();
    // The longest the window may stay unresponsive: the longest run of exchanges that handles no
    // event (the axis refresh of a port choice, three exchanges at their full windows, or a stop
    // and its polls), and the stop's deceleration at the slowest ramp the operator enters.
    static std::chrono::milliseconds ResponsivenessBound();

private:
    struct Line {
        std::unique_ptr<SimEndpoint> endpoint;
        std::unique_ptr<LineChecker> checker;
        int port = 0;
    };

    void Tick();
    void Act();
    void ActOnModal(QWidget* modal);
    void Finish();
    bool NewLine(int port, QString* error);
    void PointPort(int port, const QString& device);
    void PullAdapter();
    void SwitchFault();
    void TypeNumber();
    void LoseHold();
    void OpenContextMenu();
    void CheckWindow();

    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool Chance(int percent) { return Pick(100) < percent; }
    QPoint Centre(int id) const;

    std::mt19937_64 m_random;
    const int m_actionsWanted;
    QTemporaryDir m_ports;
    ScaledSecondClock m_clock{kSecond};
    std::vector<Line> m_lines;
    std::unique_ptr<CKorvoRS232CControlDlg> m_console;
    QWidget m_otherWindow;
    QTimer m_actionTimer;
    QTimer m_probe;
    QElapsedTimer m_sinceProbe;
    bool m_finishing = false;
    QElapsedTimer m_sinceFaultsCleared;
    bool m_finished = false;
    OperatorFigures m_figures;
};
