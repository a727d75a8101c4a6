#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

// Why the position kept for an axis is not the controller's position now.
enum class PositionLapse {
    None,            // current: the last position query of this axis on this line answered it
    NothingRead,     // no position has been read yet for this axis on this line
    PortBeingRead,   // the port has just been chosen and is being opened and read
    OtherSelection,  // another port or axis was chosen after the position was read
    NotAcknowledged, // the controller did not acknowledge a command (the position query, a status query)
    ReplyMissed,     // the reply to a query did not come
    ReplyGarbled,    // the reply held no position the counter can have
    LinkGivenUp,     // an earlier reply did not come: no query goes out until the port is chosen again
    LineLost,        // the line was lost (an adapter pulled out, the far end closed)
    PortNotOpen,     // the port could not be opened
};

// What the console knows of the position of one axis of one line.
struct PositionReading {
    // The last position read, whether or not it is current; none when nothing was read yet.
    std::optional<int> position;
    PositionLapse lapse = PositionLapse::NothingRead;
    // Current: when it was read. Not current: since when, i.e. when the first failure after the
    // reading came; with nothing read, when the last attempt failed (invalid before any attempt).
    QDateTime since;
    // What the line said of the failure, if anything (why a line was lost).
    QString detail;

    bool IsCurrent() const { return lapse == PositionLapse::None; }
    // The position only while it is the controller's position now: what may be offered or used
    // as a reading.
    std::optional<int> Current() const { return IsCurrent() ? position : std::nullopt; }
};

// The positions the console has read, one per axis of each line, and whether each is current.
// A line is named by the device its port stands for, so choosing a port again finds the
// positions read on that line before, kept but no longer current. Only the selected axis of the
// selected line can be current: choosing another port or axis lets the reading left behind lapse.
class CPositionCurrency
{
public:
    // The line and axis whose position the console reads from now on.
    void Select(const QString& line, char axis);
    const QString& SelectedLine() const { return m_line; }
    char SelectedAxis() const { return m_axis; }

    // The selected axis was read: its position is current.
    void Read(int position, const QDateTime& at = QDateTime::currentDateTime());
    // The selected axis could not be read: its position is no longer current. A reading already
    // not current keeps the time and the cause of its first failure.
    void Lapse(PositionLapse why, const QString& detail = {}, const QDateTime& at = QDateTime::currentDateTime());
    // The same for every axis of the selected line: the line itself failed.
    void LapseLine(PositionLapse why, const QString& detail = {}, const QDateTime& at = QDateTime::currentDateTime());

    const PositionReading& Selected() const { return m_readings[{m_line, m_axis}]; }
    PositionReading Of(const QString& line, char axis) const { return m_readings.value({line, axis}); }

    // For the operator: the reading's standing in one sentence ("Not current since 14:02:11: the
    // line was lost (...)"), what the position field's tooltip and accessible description say.
    static QString Describe(const PositionReading& reading);

private:
    static void LapseReading(PositionReading& reading, PositionLapse why, const QString& detail, const QDateTime& at);

    using Key = std::pair<QString, char>;
    // Mutable so that the selected reading exists as soon as it is asked for.
    mutable QMap<Key, PositionReading> m_readings;
    QString m_line;
    char m_axis = 0;
};
