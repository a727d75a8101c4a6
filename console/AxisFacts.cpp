#include "console/AxisFacts.h"

#include <QLocale>

QString AxisUnit::Format(double pulses) const
{
    // The C locale: the point as the decimal sign whatever the desktop's language, as the
    // controller's numbers are written.
    return QStringLiteral("%1 %2").arg(QLocale::c().toString(pulses / pulsesPerUnit, 'f', decimals), name);
}

bool AxisSettings::operator==(const AxisSettings& other) const
{
    return unit.name == other.unit.name && unit.pulsesPerUnit == other.unit.pulsesPerUnit
           && unit.decimals == other.unit.decimals && lowerLimit == other.lowerLimit && upperLimit == other.upperLimit;
}
