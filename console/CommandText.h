#pragma once

#include "console/FieldRanges.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Every text the console sends to the controller is built here, and the two replies it reads are
// decoded here. Numbers are written in signed decimal of the shortest form.
namespace KorvoCommand {

QString AxisSelection(const QString& axis);
QString StatusQuery(const QString& axis);
QString PositionQuery(const QString& axis);
// A negative position is written as its magnitude behind "SL".
QString SetPosition(const QString& axis, int position);
// A continuous jog is a move of the longest count the controller takes, or, bounded by a soft
// limit, of exactly the pulses left to it: the controller then stops at the limit by itself.
QString ContinuousMove(const QString& axis, bool plus, int initialSpeed, int acceleration, int drivingSpeed,
                       int pulses = KorvoFields::kContinuousPulses);
QString StepMove(const QString& axis, bool plus, int pulse, int initialSpeed, int acceleration, int drivingSpeed);
QString SpeedProfile(const QString& axis, int initialSpeed, int acceleration, int drivingSpeed);
QString OriginReturn(const QString& axis);
// The stop command carries no axis letter.
QString Stop();

} // namespace KorvoCommand

// Status codes of a status query.
enum KorvoStatus {
    kStatusCommFailure = -1,
    kStatusStopped = 0,
    kStatusMoving = 1,
    kStatusCwLimit = 2,
    kStatusCcwLimit = 3,
    kStatusOrigin = 4,
    kStatusAxisUnavailable = 10,
};

struct DecodedStatus {
    int code;
    QString text;
};

// The status byte decoded in the controller's order of precedence: moving first, then an axis
// that cannot be selected (both limit bits), the CW limit, the CCW limit, the origin.
DecodedStatus DecodeStatusByte(unsigned char statusByte);

// A position reply as KorvoLine::ReadPositionReply reads it (plain/PositionReply.h), where no
// digit gives 0. A number that does not fit in 32 bits is no position at all and gives nothing.
std::optional<int> ParsePositionReply(const QByteArray& reply);

namespace KorvoText {
inline const QString kMoving = QStringLiteral("On moving");
inline const QString kAxisUnavailable = QStringLiteral("The axis cannot be selected.");
inline const QString kCwLimit = QStringLiteral("CW limit detection");
inline const QString kCcwLimit = QStringLiteral("CCW limit detection");
inline const QString kOrigin = QStringLiteral("Origin position");
inline const QString kStopped = QStringLiteral("Stop");
inline const QString kTransmissionError = QStringLiteral("Commport character string transmission error");
inline const QString kReceivingError = QStringLiteral("Commport character string receiving error");
inline const QString kCommunicationError = QStringLiteral("Commport communication error");
// While a port chosen is opened and its axis read, which takes a window or more when nobody answers.
inline QString ReadingPort(int port)
{
    return QStringLiteral("Reading port %1...").arg(port);
}
// A stop the controller did not confirm while a move of the console's may still run.
inline const QString kStopNotConfirmed = QStringLiteral("The stop is not confirmed: stop the axis at the machine");
// The texts whose remedy is away from the console, at the machine or at the cable.
bool SendsOperatorAway(const QString& status);

// The soft limits of the axis: a jog that has no pulse left to its limit sends nothing, and with
// the position not current (its read failed, or a move of the console's may still run) no move goes
// out at all.
inline const QString kAtUpperSoftLimit = QStringLiteral("At the upper soft limit: move the other way (<<<)");
inline const QString kAtLowerSoftLimit = QStringLiteral("At the lower soft limit: move the other way (>>>)");
inline const QString kPositionNotCurrent =
    QStringLiteral("No move: the position is not current, and the axis has soft limits");
} // namespace KorvoText
