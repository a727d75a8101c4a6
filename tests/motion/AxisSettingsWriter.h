#pragma once

// A settings file of the axes written the way an operator writes one, for the suites of the soft
// limits and of what the console remembers: one line, its axes, their members.

#include "console/AxisSettingsFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

inline QJsonObject LimitsOf(std::optional<int> lower, std::optional<int> upper)
{
    QJsonObject axis;
    if (lower)
        axis.insert(AxisSettingsNames::kLowerSoftLimit, *lower);
    if (upper)
        axis.insert(AxisSettingsNames::kUpperSoftLimit, *upper);
    return axis;
}

inline bool WriteAxisSettings(const QString& path, const QString& line, const QJsonObject& axisX,
                              const QJsonObject& axisY = {})
{
    QJsonObject axes{{QStringLiteral("X"), axisX}};
    if (!axisY.isEmpty())
        axes.insert(QStringLiteral("Y"), axisY);
    const QJsonObject document{{AxisSettingsNames::kLines, QJsonObject{{line, axes}}}};
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(document).toJson()) > 0;
}

// The members of one axis of one line as the file holds them now; empty when it holds none.
inline QJsonObject AxisInFile(const QString& path, const QString& line, const QString& axis)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(AxisSettingsNames::kLines)
        .toObject()
        .value(line)
        .toObject()
        .value(axis)
        .toObject();
}
