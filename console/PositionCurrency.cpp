/*
 * Keeps the last position read for each pair of line and axis, with the time and cause of its
 * ceasing to be current, and words that standing for the operator. Select sets the pair that Read
 * and Lapse then write to, so it has to come first, or a reading lands under the pair left behind.
 * Failures pass through LapseReading, which decides whether a new cause may replace the one kept.
 */
#include "console/PositionCurrency.h"

namespace {

QString Cause(PositionLapse why)
{
    switch (why) {
    case PositionLapse::None:
        return {};
    case PositionLapse::NothingRead:
        return QStringLiteral("nothing has been read on this line");
    case PositionLapse::PortBeingRead:
        return QStringLiteral("the port is being read");
    case PositionLapse::OtherSelection:
        return QStringLiteral("another port or axis was chosen after it was read");
    case PositionLapse::NotAcknowledged:
        return QStringLiteral("the controller did not acknowledge a command");
    case PositionLapse::ReplyMissed:
        return QStringLiteral("the controller's reply did not come");
    case PositionLapse::ReplyGarbled:
        return QStringLiteral("the controller's reply held no position");
    case PositionLapse::LinkGivenUp:
        return QStringLiteral("a reply of the controller did not come; nothing is read until the port is chosen again");
    case PositionLapse::LineLost:
        return QStringLiteral("the line was lost");
    case PositionLapse::PortNotOpen:
        return QStringLiteral("the port could not be opened");
    }
    // With no default above, a compiler that warns about switches can point out a cause added to
    // the enum without a text.
    return {};
}

} // namespace

void CPositionCurrency::Select(const QString& line, char axis)
{
    // Choosing the same pair again leaves a current reading current.
    if (line == m_line && axis == m_axis)
        return;
    const auto left = m_readings.find({m_line, m_axis});
    // The check matters for an entry without a position: LapseReading would let its real cause be
    // overwritten by the change of selection.
    if (left != m_readings.end() && left->IsCurrent())
        LapseReading(*left, PositionLapse::OtherSelection, {}, QDateTime::currentDateTime());
    m_line = line;
    m_axis = axis;
}

void CPositionCurrency::Read(int position, const QDateTime& at)
{
    PositionReading& reading = m_readings[{m_line, m_axis}];
    reading.position = position;
    reading.lapse = PositionLapse::None;
    reading.since = at;
    reading.detail.clear();
}

void CPositionCurrency::Lapse(PositionLapse why, const QString& detail, const QDateTime& at)
{
    LapseReading(m_readings[{m_line, m_axis}], why, detail, at);
}

void CPositionCurrency::LapseLine(PositionLapse why, const QString& detail, const QDateTime& at)
{
    // The selected axis is kept even before anything was read on it, so that it tells why.
    m_readings[{m_line, m_axis}];
    for (auto it = m_readings.begin(); it != m_readings.end(); ++it) {
        if (it.key().first == m_line)
            LapseReading(*it, why, detail, at);
    }
}

void CPositionCurrency::LapseReading(PositionReading& reading, PositionLapse why, const QString& detail,
                                     const QDateTime& at)
{
    // A position kept says when and why it stopped being current: later failures follow from
    // the first. With nothing kept, the last attempt tells why there is nothing.
    if (reading.position && !reading.IsCurrent())
        return;
    // Read at 14:00, lost at 14:02 and not opened at 14:05, a position keeps the cause and time of
    // 14:02; an entry without one takes those of 14:05.
    reading.lapse = why;
    reading.since = at;
    reading.detail = detail;
}

QString CPositionCurrency::Describe(const PositionReading& reading)
{
    const QString time = reading.since.toString(QStringLiteral("HH:mm:ss"));
    if (reading.IsCurrent())
        return QStringLiteral("Read from the controller at %1").arg(time);
    QString cause = Cause(reading.lapse);
    if (!reading.detail.isEmpty())
        cause += QStringLiteral(" (%1)").arg(reading.detail);
    if (!reading.position) {
        if (reading.lapse == PositionLapse::NothingRead || !reading.since.isValid())
            return QStringLiteral("No position has been read on this line yet");
        // Both texts go in with one call, so a percent sign and digit inside the cause are not
        // taken for a place to fill.
        return QStringLiteral("No position read: %1 at %2").arg(cause, time);
    }
    return QStringLiteral("Not current since %1: %2. The last position read is shown.").arg(time, cause);
}
