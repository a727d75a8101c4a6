#pragma once

#include "console/AxisFacts.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>

// The settings file of the axes, a JSON document (the operator's guide shows one): per line, per
// axis letter, the unit, the soft limits and what the console remembers. It is read once, when
// the console starts. Whatever in it cannot be read is named in Problems(), and the axis it belongs
// to keeps the defaults; the file is then left as it is until the operator saves the settings of
// an axis, so that a typing error of the operator's is not overwritten by the console. With no
// path, nothing is read or written and the facts last as long as the console.
class CAxisSettingsFile
{
public:
    void Open(const QString& path);
    const QString& Path() const { return m_path; }
    // One sentence for each thing of the file that could not be read, naming the file.
    const QStringList& Problems() const { return m_problems; }

    AxisFacts Facts(const AxisKey& key) const;
    // The console's own changes (what it remembers, the limits moved with the position): kept,
    // and written at once unless the file is left as it was. The reason a write failed, or empty.
    QString Keep(const AxisKey& key, const AxisFacts& facts);
    // The operator saves the settings of an axis: the file is written from here on.
    QString Save(const AxisKey& key, const AxisFacts& facts);

    // A pseudo-terminal's name (/dev/pts/N) goes to whichever program opens a terminal next: the
    // facts of its axes are held for the run only, never written. A relay names its line with a
    // link of its own (socat's link=), which is kept.
    static bool IsPassingLine(const QString& line);

private:
    void Read();
    void ReadAxis(const QString& line, const QString& letter, const QJsonValue& value);
    QString Write();

    QString m_path;
    // The document as read, so that what the console does not know of survives a write.
    QJsonObject m_document;
    std::map<AxisKey, AxisFacts> m_axes;
    QStringList m_problems;
    bool m_bLeaveFile = false;
};

// The JSON member names, which the operator's guide's example shows too.
namespace AxisSettingsNames {
inline const QString kLines = QStringLiteral("lines");
inline const QString kUnit = QStringLiteral("unit");
inline const QString kPulsesPerUnit = QStringLiteral("pulsesPerUnit");
inline const QString kDecimals = QStringLiteral("decimals");
inline const QString kLowerSoftLimit = QStringLiteral("lowerSoftLimit");
inline const QString kUpperSoftLimit = QStringLiteral("upperSoftLimit");
inline const QString kRemembered = QStringLiteral("remembered");
inline const QString kInitialSpeed = QStringLiteral("initialSpeed");
inline const QString kAcceleration = QStringLiteral("acceleration");
inline const QString kDrivingSpeed = QStringLiteral("drivingSpeed");
inline const QString kPulse = QStringLiteral("pulse");
inline const QString kDriveMode = QStringLiteral("driveMode");
inline const QString kPosition = QStringLiteral("position");
} // namespace AxisSettingsNames

// The decimals the unit may be shown with.
constexpr int kMaxUnitDecimals = 6;
