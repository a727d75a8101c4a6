/*
 * Simulates a motion controller that is driven by received bytes and by time the caller adds.
 * Receive collects a command up to its CR, Execute sorts it into stop, query or axis command, and
 * StartMove turns a move into a Motion made of constant-acceleration phases. Positions and speeds
 * are not stepped: they are computed on demand from m_now and those phases. Advance moves m_now
 * and settles the moves that have ended or met a switch, so a finished move stays open until the
 * next Advance.
 */
#include "sim/KorvoModel.h"

#include "plain/LineProtocol.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const QByteArray kAck = QByteArrayLiteral(">\r");
constexpr char kCr = '\r';

// Pulses are counted when they are given out; the margin keeps a pulse that falls exactly on a
// moment from being lost to rounding.
constexpr double kPulseMargin = 1e-7;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The controller's numbers: plain decimal digits, at least one, and no more than a 32-bit
// register holds.
std::optional<qint64> ParseNumber(const QByteArray& digits)
{
    // 2147483647 has ten digits, so a longer text is refused, leading zeros included, and the sum
    // below cannot overflow 64 bits.
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return value;
}
} // namespace

KorvoModel::KorvoModel(const SimModelConfig& config)
{
    for (int i = 0; i < KorvoAxes::kCount; ++i) {
        m_axes[i].config = config.axis[i];
        // The offset starts at 0, so the counter first reads initialPosition.
        m_axes[i].physical = config.axis[i].initialPosition;
    }
}

QByteArray KorvoModel::Receive(char byte)
{
    if (byte != kCr) {
        // The 257th byte sets the overflow flag. It is still acknowledged, but the closing CR then
        // counts the whole command as unknown, and LastCommand keeps the first 256 bytes.
        if (m_buffer.size() < kMaxCommandLength)
            m_buffer.append(byte);
        else
            m_overflow = true;
        return kAck;
    }
    const QByteArray command = m_buffer;
    const bool overflow = m_overflow;
    m_buffer.clear();
    m_overflow = false;

    m_lastCommand = command;
    if (overflow) {
        m_lastOutcome = SimCommandOutcome::Unknown;
        ++m_unknownCount;
        return {};
    }
    return Execute(command);
}

QByteArray KorvoModel::Execute(const QByteArray& command)
{
    QByteArray reply;
    SimCommandOutcome outcome = SimCommandOutcome::Unknown;

    // Tested first, because the branches below read command[0].
    if (command.isEmpty()) {
        outcome = SimCommandOutcome::None;
    } else if (command == "E") {
        for (int axis = 0; axis < KorvoAxes::kCount; ++axis)
            StopAxis(axis);
        outcome = SimCommandOutcome::Done;
    } else if (command[0] == '%' || command[0] == '?') {
        // A query is exactly two bytes; any other length leaves the axis at -1 and the outcome
        // Unknown, without a reply.
        const int axis = command.size() == 2 ? KorvoAxes::IndexOf(command[1]) : -1;
        if (axis >= 0) {
            if (command[0] == '%')
                reply = QByteArray(1, char(StatusByte(axis)));
            else
                reply = QByteArray::number(Position(axis));
            reply.append(kCr);
            outcome = SimCommandOutcome::Done;
        }
    } else {
        const int axis = KorvoAxes::IndexOf(command[0]);
        if (axis >= 0)
            outcome = ExecuteAxisCommand(axis, command.mid(1));
    }

    m_lastOutcome = outcome;
    if (outcome == SimCommandOutcome::Unknown)
        ++m_unknownCount;
    else if (outcome == SimCommandOutcome::Rejected)
        ++m_rejectedCount;
    return reply;
}

SimCommandOutcome KorvoModel::ExecuteAxisCommand(int axis, const QByteArray& body)
{
    Axis& a = m_axes[axis];

    if (body.isEmpty()) {
        m_selectedAxis = axis;
        return SimCommandOutcome::Done;
    }

    // From physical 0 to a sensor at -5000 this gives direction -1 and 5000 pulses. On the sensor
    // the distance is 0, and StartMove just zeroes the counter.
    if (body == "O") {
        const qint64 from = CurrentPhysical(a);
        const qint64 to = a.config.originSensor;
        return StartMove(axis, to >= from ? 1 : -1, std::abs(to - from), true);
    }

    if (body[0] == 'S') {
        // "SL250" skips two characters and gives -250; "S250" skips one and gives 250.
        const bool negative = body.size() > 1 && body[1] == 'L';
        const std::optional<qint64> value = ParseNumber(body.mid(negative ? 2 : 1));
        if (!value)
            return SimCommandOutcome::Unknown;
        // Checked after the syntax, so a malformed command to an absent axis counts as unknown,
        // not as rejected.
        if (!a.config.present)
            return SimCommandOutcome::Rejected;
        SetPosition(axis, negative ? -*value : *value);
        return SimCommandOutcome::Done;
    }

    // Values are gathered here first, so that a fault later in the command leaves the axis's
    // registers untouched.
    std::optional<qint64> registers[4]; // P, L, R, F
    const QByteArray names = QByteArrayLiteral("PLRF");
    int i = 0;
    while (i < body.size() && names.contains(body[i])) {
        const int which = names.indexOf(body[i]);
        const int first = ++i;
        while (i < body.size() && IsDigit(body[i]))
            ++i;
        const std::optional<qint64> value = ParseNumber(body.mid(first, i - first));
        if (!value || registers[which])
            return SimCommandOutcome::Unknown;
        registers[which] = value;
    }
    int direction = 0;
    if (i < body.size() && (body[i] == 'U' || body[i] == 'D'))
        direction = body[i++] == 'U' ? 1 : -1;
    bool go = false;
    if (i < body.size() && body[i] == 'G') {
        go = true;
        ++i;
    }
    // The whole body must be used up, and the direction and G come together or not at all: "P100U"
    // and "P100G" are both unknown.
    if (i != body.size() || (direction != 0) != go)
        return SimCommandOutcome::Unknown;

    // A refused start changes no register. Without G the registers may change during a move, which
    // runs on its own copy of the profile.
    if (!a.config.present || (go && a.motion))
        return SimCommandOutcome::Rejected;
    if (registers[0])
        a.pulses = *registers[0];
    if (registers[1])
        a.profile.initialSpeed = int(*registers[1]);
    if (registers[2])
        a.profile.acceleration = int(*registers[2]);
    if (registers[3])
        a.profile.drivingSpeed = int(*registers[3]);
    if (!go)
        return SimCommandOutcome::Done;
    return StartMove(axis, direction, a.pulses, false);
}

SimCommandOutcome KorvoModel::StartMove(int axis, int direction, qint64 distance, bool originReturn)
{
    Axis& a = m_axes[axis];
    // An origin return arrives here without an earlier check for absence or motion. A driving
    // speed of 0 must stop here, as Plan divides by it.
    if (!a.config.present || a.motion || a.profile.drivingSpeed <= 0)
        return SimCommandOutcome::Rejected;

    if (distance == 0) {
        if (originReturn)
            a.offset = -a.physical;
        return SimCommandOutcome::Done;
    }
    // Standing on a switch, the drive gives no pulse towards it.
    if ((direction > 0 && a.physical >= a.config.cwLimit) || (direction < 0 && a.physical <= a.config.ccwLimit))
        return SimCommandOutcome::Done;

    Motion m;
    m.startPhysical = a.physical;
    m.direction = direction;
    m.distance = distance;
    m.start = m_now;
    m.profile = a.profile;
    m.phases = Plan(distance, a.profile);
    m.end = m_now + std::max(std::chrono::microseconds(1), ToMicroseconds(TotalDuration(m.phases)));
    m.originReturn = originReturn;
    a.motion = m;
    return SimCommandOutcome::Done;
}

void KorvoModel::StopAxis(int axis)
{
    Axis& a = m_axes[axis];
    if (!a.motion)
        return;
    Motion& m = *a.motion;
    // Without this, coming to rest at the shortened target would count as reaching the origin and
    // zero the counter.
    m.originReturn = false;

    const double speed = CurrentSpeed(m);
    const double travelled = Travelled(m);
    const double low = m.profile.initialSpeed;
    const double acceleration = m.profile.acceleration * SimSpeedProfile::kAccelerationUnit;
    const std::chrono::microseconds rampTime =
        acceleration > 0 ? ToMicroseconds((speed - low) / acceleration) : std::chrono::microseconds(0);
    // With R at 0, or at the initial speed or below, there is nothing to ramp down, so the axis
    // stops on its current pulse.
    if (rampTime.count() <= 0) {
        Finish(a, CurrentPhysical(a), false);
        return;
    }

    // Distance from v² = u² + 2as: from 2000 down to 100 pps at 20,000 pps per second it is 99.75
    // pulses.
    const double ramp = (speed * speed - low * low) / (2 * acceleration);
    const qint64 given = qint64(std::floor(travelled + kPulseMargin));
    // After 500.3 pulses with a ramp of 99.75 the move ends at 600. The clamp neither takes back
    // pulses already given nor passes the old target.
    m.distance = std::clamp(qint64(std::floor(travelled + ramp + kPulseMargin)), given, m.distance);
    // The new phase counts from now; Travelled and CurrentSpeed subtract this time, and Travelled
    // adds the pulses given before it.
    m.phasesFrom = std::chrono::duration<double>(m_now - m.start).count();
    m.distanceBefore = travelled;
    m.phases = {{(speed - low) / acceleration, speed, -acceleration}};
    m.end = m_now + rampTime;
}

void KorvoModel::Advance(std::chrono::microseconds dt)
{
    if (dt.count() <= 0)
        return;
    m_now += dt;
    for (Axis& a : m_axes) {
        if (!a.motion)
            continue;
        const Motion& m = *a.motion;
        const qint64 target = m.startPhysical + m.direction * m.distance;
        const bool ended = m_now >= m.end;
        qint64 physical = ended ? target : CurrentPhysical(a);
        bool stopped = ended;
        // Also checked when the move has ended, since a large dt can jump past a switch. From
        // 999,950 a move of +100 stops at a limit of 1,000,000.
        if (m.direction > 0 && physical >= a.config.cwLimit) {
            physical = a.config.cwLimit;
            stopped = true;
        } else if (m.direction < 0 && physical <= a.config.ccwLimit) {
            physical = a.config.ccwLimit;
            stopped = true;
        }
        // A move cut short by a switch does not count as having reached its target, so an origin
        // return that ends there leaves the counter's zero alone.
        if (stopped)
            Finish(a, physical, ended && physical == target);
    }
}

// Needs a motion in progress, and takes the position by value because the reset discards what it
// was computed from.
void KorvoModel::Finish(Axis& axis, qint64 physical, bool reachedTarget)
{
    if (axis.motion->originReturn && reachedTarget)
        axis.offset = -physical;
    axis.physical = physical;
    axis.motion.reset();
}

// Needs a positive distance and driving speed, which both callers check.
std::vector<KorvoModel::Phase> KorvoModel::Plan(qint64 distance, const SimSpeedProfile& profile)
{
    const double d = double(distance);
    const double low = profile.initialSpeed;
    const double high = profile.drivingSpeed;
    const double acceleration = profile.acceleration * SimSpeedProfile::kAccelerationUnit;

    if (acceleration <= 0 || low >= high)
        return {{d / high, high, 0.0}};

    const double ramp = (high * high - low * low) / (2 * acceleration);
    // Both ramps fit. 1000 pulses at the default profile take 99.75 for each ramp and 800.5 at
    // 2000 pps: 0.095 + 0.40025 + 0.095 s.
    if (2 * ramp <= d) {
        const double rampTime = (high - low) / acceleration;
        return {{rampTime, low, acceleration}, {(d - 2 * ramp) / high, high, 0.0}, {rampTime, high, -acceleration}};
    }
    // The peak at which two equal ramps cover the distance. For 100 pulses it is the root of 100²
    // + 20,000 × 100, about 1417.7 pps, and each ramp lasts about 0.0659 s.
    const double peak = std::sqrt(low * low + acceleration * d);
    const double rampTime = (peak - low) / acceleration;
    return {{rampTime, low, acceleration}, {rampTime, peak, -acceleration}};
}

double KorvoModel::TotalDuration(const std::vector<Phase>& phases)
{
    double total = 0.0;
    for (const Phase& p : phases)
        total += p.duration;
    return total;
}

std::chrono::microseconds KorvoModel::MoveDuration(qint64 pulses, const SimSpeedProfile& profile)
{
    if (pulses <= 0 || profile.drivingSpeed <= 0)
        return std::chrono::microseconds(0);
    // Uses the same plan and one-microsecond minimum as StartMove, so the result agrees with the
    // end of a real move.
    return std::max(std::chrono::microseconds(1), ToMicroseconds(TotalDuration(Plan(pulses, profile))));
}

std::chrono::microseconds KorvoModel::ToMicroseconds(double seconds)
{
    return std::chrono::microseconds(std::llround(seconds * 1e6));
}

double KorvoModel::Travelled(const Motion& m) const
{
    double t = std::chrono::duration<double>(m_now - m.start).count() - m.phasesFrom;
    double s = m.distanceBefore;
    for (const Phase& p : m.phases) {
        // Time beyond a phase adds nothing to it. At 0.05 s into a default ramp, 100 × 0.05 + 0.5
        // × 20,000 × 0.05² gives 30 pulses.
        const double dt = std::clamp(t, 0.0, p.duration);
        s += p.startSpeed * dt + 0.5 * p.acceleration * dt * dt;
        t -= p.duration;
        if (t <= 0)
            break;
    }
    return s;
}

// Past the last phase the result stays at that phase's final speed.
double KorvoModel::CurrentSpeed(const Motion& m) const
{
    double t = std::chrono::duration<double>(m_now - m.start).count() - m.phasesFrom;
    double speed = 0.0;
    for (const Phase& p : m.phases) {
        speed = p.startSpeed + p.acceleration * std::clamp(t, 0.0, p.duration);
        if (t <= p.duration)
            break;
        t -= p.duration;
    }
    return speed;
}

qint64 KorvoModel::CurrentPhysical(const Axis& axis) const
{
    if (!axis.motion)
        return axis.physical;
    const Motion& m = *axis.motion;
    // A pulse counts once it is complete: 30.6 gives 30, while 99.99999999 gives 100 thanks to the
    // margin.
    const qint64 given = qint64(std::floor(Travelled(m) + kPulseMargin));
    return m.startPhysical + m.direction * std::clamp(given, qint64(0), m.distance);
}

qint64 KorvoModel::Position(int axis) const
{
    const Axis& a = m_axes[axis];
    return CurrentPhysical(a) + a.offset;
}

qint64 KorvoModel::PhysicalPosition(int axis) const
{
    return CurrentPhysical(m_axes[axis]);
}

quint8 KorvoModel::StatusByte(int axis) const
{
    const Axis& a = m_axes[axis];
    if (!a.config.present)
        return KorvoLine::kStatusAxisAbsent;
    // The switch bits follow the physical position, so setting the counter does not alter them.
    // The origin bit needs an exact match; the limit bits also hold beyond the switch.
    const qint64 physical = CurrentPhysical(a);
    quint8 status = 0;
    if (a.motion)
        status |= KorvoLine::kStatusBitMoving;
    if (physical == a.config.originSensor)
        status |= KorvoLine::kStatusBitOrigin;
    if (physical >= a.config.cwLimit)
        status |= KorvoLine::kStatusBitCwLimit;
    if (physical <= a.config.ccwLimit)
        status |= KorvoLine::kStatusBitCcwLimit;
    return status;
}

bool KorvoModel::IsMoving(int axis) const
{
    return bool(m_axes[axis].motion);
}

double KorvoModel::Speed(int axis) const
{
    const Axis& a = m_axes[axis];
    // A magnitude without sign; the direction is not part of it.
    return a.motion ? CurrentSpeed(*a.motion) : 0.0;
}

SimSpeedProfile KorvoModel::Profile(int axis) const
{
    return m_axes[axis].profile;
}

void KorvoModel::SetPosition(int axis, qint64 counter)
{
    Axis& a = m_axes[axis];
    // Works during a move as well: at physical 300, setting 250 makes the offset -50, and at 320
    // the counter reads 270.
    a.offset = counter - CurrentPhysical(a);
}
