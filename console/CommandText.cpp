/*
 * Turns the console's requests into controller command strings, and raw replies into status codes,
 * texts and positions. The axis comes first in a command, except in the queries, where a lead
 * character precedes it. Nothing here sends, keeps state or checks ranges, so callers must pass
 * values already validated.
 */
#include "console/CommandText.h"

#include "plain/LineProtocol.h"
#include "plain/PositionReply.h"

namespace KorvoCommand {

namespace {
QString MoveTail(bool plus)
{
    return plus ? QStringLiteral("UG") : QStringLiteral("DG");
}
} // namespace

QString AxisSelection(const QString& axis)
{
    return axis;
}

QString StatusQuery(const QString& axis)
{
    return QLatin1Char(KorvoLine::kStatusQueryLead) + axis;
}

QString PositionQuery(const QString& axis)
{
    return QLatin1Char(KorvoLine::kPositionQueryLead) + axis;
}

QString SetPosition(const QString& axis, int position)
{
    // Widening before negating keeps the lowest int from overflowing; -250 becomes "SL250" after
    // the axis.
    if (position < 0)
        return axis + QStringLiteral("SL%1").arg(-qint64(position));
    return axis + QStringLiteral("S%1").arg(position);
}

QString ContinuousMove(const QString& axis, bool plus, int initialSpeed, int acceleration, int drivingSpeed, int pulses)
{
    // The pulse count moves from last argument to third; all are ints, so the compiler would not
    // notice a swap.
    return StepMove(axis, plus, pulses, initialSpeed, acceleration, drivingSpeed);
}

QString StepMove(const QString& axis, bool plus, int pulse, int initialSpeed, int acceleration, int drivingSpeed)
{
    // Axis "A", plus, 100 pulses and speeds 100, 200, 2000 give "AP100L100R200F2000UG".
    return axis + QStringLiteral("P%1L%2R%3F%4").arg(pulse).arg(initialSpeed).arg(acceleration).arg(drivingSpeed)
           + MoveTail(plus);
}

QString SpeedProfile(const QString& axis, int initialSpeed, int acceleration, int drivingSpeed)
{
    return axis + QStringLiteral("L%1R%2F%3").arg(initialSpeed).arg(acceleration).arg(drivingSpeed);
}

QString OriginReturn(const QString& axis)
{
    return axis + QStringLiteral("O");
}

QString Stop()
{
    return QLatin1String(KorvoLine::kStopCommand);
}

} // namespace KorvoCommand

DecodedStatus DecodeStatusByte(unsigned char b)
{
    if (b & KorvoLine::kStatusBitMoving)
        return {kStatusMoving, KorvoText::kMoving};
    // Needs every bit of the mask, and must precede the single-limit tests, which would otherwise
    // claim this case.
    if ((b & KorvoLine::kStatusAxisAbsent) == KorvoLine::kStatusAxisAbsent)
        return {kStatusAxisUnavailable, KorvoText::kAxisUnavailable};
    if (b & KorvoLine::kStatusBitCwLimit)
        return {kStatusCwLimit, KorvoText::kCwLimit};
    if (b & KorvoLine::kStatusBitCcwLimit)
        return {kStatusCcwLimit, KorvoText::kCcwLimit};
    if (b & KorvoLine::kStatusBitOrigin)
        return {kStatusOrigin, KorvoText::kOrigin};
    return {kStatusStopped, KorvoText::kStopped};
}

std::optional<int> ParsePositionReply(const QByteArray& reply)
{
    const KorvoLine::PositionReply read =
        KorvoLine::ReadPositionReply(std::string_view(reply.constData(), size_t(reply.size())));
    // Tested first, so a reply without digits yields 0, not an empty result.
    if (read.digits == 0)
        return 0;
    return read.counter;
}

bool KorvoText::SendsOperatorAway(const QString& status)
{
    // Compares whole texts, so a status with anything appended does not match.
    return status == kStopNotConfirmed || status == kTransmissionError;
}
