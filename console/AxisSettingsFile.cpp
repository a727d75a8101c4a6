/*
 * Reads a JSON document of axis settings into a map keyed by line and axis letter, answers lookups
 * from that map, and writes it back merged into the document as read. Open resets the state and
 * reads; a problem found there sets m_bLeaveFile, and Keep then changes the map alone until Save
 * clears the flag. Each axis goes through an AxisReader that holds on to its first problem, and an
 * axis with a problem stays out of the map. Write touches only the axes in the map, so a refused
 * axis keeps its text in the document.
 */
#include "console/AxisSettingsFile.h"

#include "console/FieldRanges.h"
#include "resources/axes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>
#include <limits>

namespace N = AxisSettingsNames;

namespace {

// For limits and positions: any int will do, but the bounds still matter, as Integer checks
// against them before it casts.
constexpr KorvoFields::Range kAnyInt{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};

QString DriveModeName(DriveMode mode)
{
    switch (mode) {
    case DriveMode::Continuous:
        return QStringLiteral("continuous");
    case DriveMode::Step:
        return QStringLiteral("step");
    case DriveMode::Origin:
        return QStringLiteral("origin");
    }
    return {};
}

QString Shown(const QJsonValue& value)
{
    if (value.isString())
        return QStringLiteral("\"%1\"").arg(value.toString());
    if (value.isObject() || value.isArray())
        return value.isObject() ? QStringLiteral("an object") : QStringLiteral("a list");
    // A QJsonDocument holds only an array or an object, so a single value is wrapped in an array
    // and the brackets are cut off again: [2.5] is shown as 2.5, [null] as null.
    QJsonArray wrapped{value};
    const QByteArray text = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// The members of one axis, read one by one; the first that cannot be read is the problem.
class AxisReader
{
public:
    explicit AxisReader(const QJsonObject& object) : m_object(object) {}

    const QString& Problem() const { return m_problem; }

    std::optional<int> Integer(const QString& name, KorvoFields::Range range)
    {
        const QJsonValue value = m_object.value(name);
        // Null counts as unset here, since FactsObject writes an unset limit that way; the other
        // readers refuse it. Once there is a problem nothing more is read, so Refuse, which
        // overwrites m_problem, cannot replace the first one.
        if (value.isUndefined() || value.isNull() || !m_problem.isEmpty())
            return std::nullopt;
        // JSON numbers arrive as doubles: 5 and 5.0 pass, 5.5 is refused. The range is tested
        // before the cast because converting a double that does not fit an int is undefined.
        const double number = value.toDouble(std::nan(""));
        if (!value.isDouble() || number != std::floor(number) || number < double(range.min)
            || number > double(range.max)) {
            Refuse(name, QStringLiteral("a whole number from %1 to %2").arg(range.min).arg(range.max), value);
            return std::nullopt;
        }
        return int(number);
    }

    std::optional<double> PositiveNumber(const QString& name)
    {
        const QJsonValue value = m_object.value(name);
        if (value.isUndefined() || !m_problem.isEmpty())
            return std::nullopt;
        if (!value.isDouble() || !(value.toDouble() > 0.0) || !std::isfinite(value.toDouble())) {
            Refuse(name, QStringLiteral("a number above 0"), value);
            return std::nullopt;
        }
        return value.toDouble();
    }

    std::optional<QString> Text(const QString& name)
    {
        const QJsonValue value = m_object.value(name);
        if (value.isUndefined() || !m_problem.isEmpty())
            return std::nullopt;
        if (!value.isString() || value.toString().trimmed().isEmpty()) {
            Refuse(name, QStringLiteral("a name such as \"mm\""), value);
            return std::nullopt;
        }
        return value.toString().trimmed();
    }

    std::optional<DriveMode> Mode(const QString& name)
    {
        const QJsonValue value = m_object.value(name);
        if (value.isUndefined() || !m_problem.isEmpty())
            return std::nullopt;
        for (DriveMode mode : {DriveMode::Continuous, DriveMode::Step, DriveMode::Origin}) {
            // The match is exact, so "Step" is refused. A value that is not a string reads as an
            // empty text and matches no mode.
            if (value.toString() == DriveModeName(mode))
                return mode;
        }
        Refuse(name, QStringLiteral("\"continuous\", \"step\" or \"origin\""), value);
        return std::nullopt;
    }

    void Refuse(const QString& name, const QString& wanted, const QJsonValue& value)
    {
        // arg() with three texts fills the places in one pass, so a "%1" inside the refused value
        // is shown as it stands.
        m_problem = QStringLiteral("\"%1\" must be %2, not %3").arg(name, wanted, Shown(value));
    }
    void Fail(const QString& problem)
    {
        if (m_problem.isEmpty())
            m_problem = problem;
    }

private:
    QJsonObject m_object;
    QString m_problem;
};

// The object comes in with what the document already holds for the axis; members that are not set
// here stay in it.
QJsonObject FactsObject(const AxisFacts& facts, QJsonObject object)
{
    const AxisSettings& s = facts.settings;
    object.insert(N::kUnit, s.unit.name);
    object.insert(N::kPulsesPerUnit, s.unit.pulsesPerUnit);
    object.insert(N::kDecimals, s.unit.decimals);
    // An unset limit is written as null, so that the operator sees where it would go.
    object.insert(N::kLowerSoftLimit, s.lowerLimit ? QJsonValue(*s.lowerLimit) : QJsonValue());
    object.insert(N::kUpperSoftLimit, s.upperLimit ? QJsonValue(*s.upperLimit) : QJsonValue());
    const AxisMemory& m = facts.memory;
    QJsonObject remembered;
    auto put = [&remembered](const QString& name, std::optional<int> value) {
        if (value)
            remembered.insert(name, *value);
    };
    put(N::kInitialSpeed, m.initialSpeed);
    put(N::kAcceleration, m.acceleration);
    put(N::kDrivingSpeed, m.drivingSpeed);
    put(N::kPulse, m.pulse);
    if (m.driveMode)
        remembered.insert(N::kDriveMode, DriveModeName(*m.driveMode));
    put(N::kPosition, m.position);
    // The remembered values are built anew each time, so one that has been unset disappears from
    // the document, and so does the whole member when none is left.
    if (remembered.isEmpty())
        object.remove(N::kRemembered);
    else
        object.insert(N::kRemembered, remembered);
    return object;
}

} // namespace

bool CAxisSettingsFile::IsPassingLine(const QString& line)
{
    return line.startsWith(QLatin1String("/dev/pts/"));
}

void CAxisSettingsFile::Open(const QString& path)
{
    m_path = path;
    m_document = {};
    m_axes.clear();
    m_problems.clear();
    m_bLeaveFile = false;
    if (!m_path.isEmpty())
        Read();
    // Set from the outcome of the read. A file that does not exist adds no problem, so the first
    // Keep may create it.
    m_bLeaveFile = !m_problems.isEmpty();
}

void CAxisSettingsFile::Read()
{
    if (!QFileInfo::exists(m_path))
        return;
    QFile file(m_path);
    if (QFileInfo(m_path).isDir() || !file.open(QIODevice::ReadOnly)) {
        m_problems << QStringLiteral("%1 cannot be read: %2")
                          .arg(m_path,
                               QFileInfo(m_path).isDir() ? QStringLiteral("it is a folder") : file.errorString());
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        m_problems << QStringLiteral("%1 is not valid JSON: %2 at character %3")
                          .arg(m_path, error.errorString())
                          .arg(error.offset);
        return;
    }
    // A bare {} is a problem as well: the member must be there and be an object, though it may be
    // empty.
    if (!document.isObject() || !document.object().value(N::kLines).isObject()) {
        m_problems << QStringLiteral("%1 holds no object \"%2\" of lines").arg(m_path, N::kLines);
        return;
    }
    // On the returns above, m_document stays empty, and a later Save then writes a document made
    // of the axes in m_axes alone.
    m_document = document.object();
    const QJsonObject lines = m_document.value(N::kLines).toObject();
    for (auto line = lines.begin(); line != lines.end(); ++line) {
        if (!line.value().isObject()) {
            m_problems << QStringLiteral("%1: line \"%2\" holds no object of axes").arg(m_path, line.key());
            // One bad line does not stop the others from being read, but its problem still holds
            // back writing of the whole file.
            continue;
        }
        const QJsonObject axes = line.value().toObject();
        for (auto axis = axes.begin(); axis != axes.end(); ++axis)
            ReadAxis(line.key(), axis.key(), axis.value());
    }
}

void CAxisSettingsFile::ReadAxis(const QString& line, const QString& letter, const QJsonValue& value)
{
    const QString where = QStringLiteral("%1: line \"%2\", axis \"%3\"").arg(m_path, line, letter);
    // The size is tested first, as an empty key has no first character to look at.
    if (letter.size() != 1 || !KorvoAxes::IsAxisLetter(letter.at(0).toLatin1())) {
        m_problems << QStringLiteral("%1: the controller has no such axis (%2)")
                          .arg(where, QString::fromLatin1(KorvoAxes::kLetters));
        return;
    }
    AxisReader reader(value.toObject());
    // Fails before any member is read, so this is the problem reported for the axis.
    if (!value.isObject())
        reader.Fail(QStringLiteral("an axis holds an object"));
    AxisFacts facts;
    AxisSettings& s = facts.settings;
    if (const std::optional<QString> unit = reader.Text(N::kUnit))
        s.unit.name = *unit;
    if (const std::optional<double> scale = reader.PositiveNumber(N::kPulsesPerUnit))
        s.unit.pulsesPerUnit = *scale;
    if (const std::optional<int> decimals = reader.Integer(N::kDecimals, {0, kMaxUnitDecimals}))
        s.unit.decimals = *decimals;
    s.lowerLimit = reader.Integer(N::kLowerSoftLimit, kAnyInt);
    s.upperLimit = reader.Integer(N::kUpperSoftLimit, kAnyInt);
    // Compared only when both were read; a limit that was refused comes back unset, and its own
    // problem stands.
    if (s.lowerLimit && s.upperLimit && *s.lowerLimit >= *s.upperLimit)
        reader.Fail(QStringLiteral("the lower soft limit %1 must lie below the upper soft limit %2")
                        .arg(*s.lowerLimit)
                        .arg(*s.upperLimit));

    const QJsonValue remembered = value.toObject().value(N::kRemembered);
    // A missing member is fine and gives an empty memory; null or a list is a problem.
    if (!remembered.isUndefined() && !remembered.isObject())
        reader.Fail(QStringLiteral("\"%1\" must be an object").arg(N::kRemembered));
    // A second reader gathers the problems of the nested object, so that the message can name that
    // object before the member. Its problem is passed on below and counts only if the outer reader
    // has none.
    AxisReader memoryReader(remembered.toObject());
    AxisMemory& m = facts.memory;
    m.initialSpeed = memoryReader.Integer(N::kInitialSpeed, KorvoFields::kInitialSpeed);
    m.acceleration = memoryReader.Integer(N::kAcceleration, KorvoFields::kAcceleration);
    m.drivingSpeed = memoryReader.Integer(N::kDrivingSpeed, KorvoFields::kDrivingSpeed);
    m.pulse = memoryReader.Integer(N::kPulse, KorvoFields::kPulse);
    m.driveMode = memoryReader.Mode(N::kDriveMode);
    m.position = memoryReader.Integer(N::kPosition, kAnyInt);
    if (!memoryReader.Problem().isEmpty())
        reader.Fail(QStringLiteral("%1: %2").arg(N::kRemembered, memoryReader.Problem()));

    // A value that cannot be trusted makes the whole axis untrusted: a scale with the wrong unit,
    // or one limit without the other the operator meant, would mislead more than the defaults.
    if (!reader.Problem().isEmpty()) {
        m_problems << QStringLiteral("%1: %2").arg(where, reader.Problem());
        return;
    }
    m_axes[AxisKey{line, letter.at(0).toLatin1()}] = facts;
}

AxisFacts CAxisSettingsFile::Facts(const AxisKey& key) const
{
    // find() rather than operator[], so that asking for an unknown axis returns the defaults
    // without adding it to the map, from where Write would put it into the file.
    const auto found = m_axes.find(key);
    return found == m_axes.end() ? AxisFacts{} : found->second;
}

QString CAxisSettingsFile::Keep(const AxisKey& key, const AxisFacts& facts)
{
    // The map is changed first, so Facts returns the new values even when nothing is written. The
    // empty result below therefore means "no failure", not "written".
    m_axes[key] = facts;
    if (m_path.isEmpty() || m_bLeaveFile || IsPassingLine(key.line))
        return {};
    return Write();
}

QString CAxisSettingsFile::Save(const AxisKey& key, const AxisFacts& facts)
{
    // Must be cleared before Keep, which would otherwise return without writing. It stays cleared
    // until the next Open.
    m_bLeaveFile = false;
    return Keep(key, facts);
}

QString CAxisSettingsFile::Write()
{
    QJsonObject lines = m_document.value(N::kLines).toObject();
    for (const auto& [key, facts] : m_axes) {
        if (IsPassingLine(key.line))
            continue;
        // Qt's JSON objects are values, so this is a copy, empty for a new line. The axis has to
        // be inserted into the copy, the copy into lines, and lines into m_document; without one
        // of these steps the change would be lost.
        QJsonObject axes = lines.value(key.line).toObject();
        const QString letter(QLatin1Char(key.axis));
        axes.insert(letter, FactsObject(facts, axes.value(letter).toObject()));
        lines.insert(key.line, axes);
    }
    // m_document keeps the change even if the write below fails. As every write goes through the
    // whole map, the next Keep that reaches Write tries again with all of it.
    m_document.insert(N::kLines, lines);

    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return QStringLiteral("%1: its folder cannot be made").arg(m_path);
    // Written aside and renamed into place: a console killed while writing leaves the old file.
    QSaveFile file(m_path);
    // The steps run in order and stop at the first failure. Without a successful commit() the file
    // at m_path is not replaced.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(m_document).toJson(QJsonDocument::Indented)) < 0
        || !file.commit())
        return QStringLiteral("%1 cannot be written: %2").arg(m_path, file.errorString());
    return {};
}
