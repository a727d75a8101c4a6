#pragma once

#include "resources/axes.h"

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <vector>

// One axis as it is built. The switch positions are physical positions, counted in pulses from
// where the counter's zero lay at power-on: the physical position at power-on is initialPosition,
// and only moving changes it. Setting the counter or an origin return moves the counter's zero,
// never the switches.
struct SimAxisConfig {
    bool present = true;
    qint64 cwLimit = 1'000'000;
    qint64 ccwLimit = -1'000'000;
    qint64 originSensor = -5'000;
    qint64 initialPosition = 0;
};

struct SimModelConfig {
    SimAxisConfig axis[KorvoAxes::kCount]; // by the index of the axis, as KorvoAxes::kLetters has them
};

// The L, R and F registers of an axis. Speeds are in pulses per second. The acceleration R is in
// units of 100 pps per second: R200 accelerates by 20,000 pps each second; R0 means no ramp, the
// axis runs at the driving speed from the first pulse. An initial speed above the driving speed
// runs the whole move at the driving speed. At power-on the registers hold L100 R200 F2000.
struct SimSpeedProfile {
    int initialSpeed = 100;
    int acceleration = 200;
    int drivingSpeed = 2000;

    static constexpr double kAccelerationUnit = 100.0; // pps per second for each unit of R
};

// What the controller made of the last command a CR closed.
enum class SimCommandOutcome {
    None, // nothing closed yet, or an empty command
    Done,
    Unknown,  // not a command of the controller's language: ignored
    Rejected, // well formed, but refused: the axis is absent or still moving, or F is 0
};

// The Korvo controller without its line and without a clock: bytes in, bytes out, time moved on
// by the caller, so the same bytes at the same times always give the same answers.
//
// Line behaviour: every byte but CR is a command character and is acknowledged at once with
// 0x3E 0x0D; a CR closes the command, is not acknowledged, and is answered only when the command
// was a query: "%X" gets the status byte (its bits are KorvoLine's) and CR, "?X" the signed
// decimal counter and CR. Commands:
//   X, Y            select the axis (remembered; every other command names its axis itself)
//   XS250, XSL250   set the counter to 250, to -250
//   XP100L100R200F2000UG / ...DG
//                   set the registers P (pulses), L, R, F (any of them, in any order, each at
//                   most once) and, with U (plus, towards CW) or D (minus, towards CCW) and G,
//                   start a move of P pulses; the registers keep their values for later commands
//   XL100R200F2000  the same without going: sets the registers only
//   XO              origin return: moves towards the origin sensor at the axis's profile, stops on
//                   it and sets the counter to 0 there
//   E               stops every moving axis, decelerating at its own profile down to the initial
//                   speed, at once when R is 0
// "XP9999999...UG", the console's continuous jog, is an ordinary move that a stop or a limit ends.
// Anything else, including lower-case letters, blanks, signs and numbers beyond 2^31 - 1, is
// ignored as a whole and counted.
//
// Motion is trapezoidal: from L up to F at R, on at F, and down to L so that the last pulse falls
// exactly on the target; a short move turns back before reaching F. The counter follows the
// pulses given out. A limit switch stops the axis at once, standing on the switch. The default
// profile's 100-pulse step (XP100L100R200F2000UG) takes 131,774 us.
class KorvoModel
{
public:
    static constexpr int kMaxCommandLength = 256; // longer commands are read to the CR and ignored

    explicit KorvoModel(const SimModelConfig& config = {});

    // The bytes the controller sends back for this byte.
    QByteArray Receive(char byte);
    void Advance(std::chrono::microseconds dt);
    std::chrono::microseconds Now() const { return m_now; }

    qint64 Position(int axis) const; // the position counter
    qint64 PhysicalPosition(int axis) const;
    quint8 StatusByte(int axis) const;
    bool IsMoving(int axis) const;
    double Speed(int axis) const; // pulses per second now; 0 while standing
    SimSpeedProfile Profile(int axis) const;
    int SelectedAxis() const { return m_selectedAxis; }

    // Sets the counter as "XS" and "XSL" do, without the line.
    void SetPosition(int axis, qint64 counter);

    int UnknownCommandCount() const { return m_unknownCount; }
    int RejectedCommandCount() const { return m_rejectedCount; }
    QByteArray LastCommand() const { return m_lastCommand; }
    SimCommandOutcome LastOutcome() const { return m_lastOutcome; }

    // How long a move of this many pulses takes with this profile, start to last pulse.
    static std::chrono::microseconds MoveDuration(qint64 pulses, const SimSpeedProfile& profile);

private:
    // A stretch of constant acceleration (negative while slowing down).
    struct Phase {
        double duration; // seconds
        double startSpeed;
        double acceleration;
    };

    struct Motion {
        qint64 startPhysical = 0;
        int direction = 1;
        qint64 distance = 0; // pulses to the end, from startPhysical
        std::chrono::microseconds start{};
        std::chrono::microseconds end{};
        SimSpeedProfile profile;     // as it was when the move began
        double phasesFrom = 0.0;     // seconds after start at which the phases begin
        double distanceBefore = 0.0; // pulses given out by then
        std::vector<Phase> phases;
        bool originReturn = false;
    };

    struct Axis {
        SimAxisConfig config;
        qint64 physical = 0; // while moving: where the move started
        qint64 offset = 0;   // counter = physical + offset
        SimSpeedProfile profile;
        qint64 pulses = 0; // the P register
        std::optional<Motion> motion;
    };

    QByteArray Execute(const QByteArray& command);
    SimCommandOutcome ExecuteAxisCommand(int axis, const QByteArray& body);
    SimCommandOutcome StartMove(int axis, int direction, qint64 distance, bool originReturn);
    void StopAxis(int axis);
    void Finish(Axis& axis, qint64 physical, bool reachedTarget);

    static std::vector<Phase> Plan(qint64 distance, const SimSpeedProfile& profile);
    static double TotalDuration(const std::vector<Phase>& phases);
    double Travelled(const Motion& motion) const; // fractional pulses since the move started
    double CurrentSpeed(const Motion& motion) const;
    qint64 CurrentPhysical(const Axis& axis) const;
    static std::chrono::microseconds ToMicroseconds(double seconds);

    Axis m_axes[KorvoAxes::kCount];
    std::chrono::microseconds m_now{0};
    QByteArray m_buffer;
    bool m_overflow = false;
    int m_selectedAxis = 0;
    int m_unknownCount = 0;
    int m_rejectedCount = 0;
    QByteArray m_lastCommand;
    SimCommandOutcome m_lastOutcome = SimCommandOutcome::None;
};
