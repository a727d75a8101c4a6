#pragma once

#include <QString>

#include <optional>

// What the console keeps of one axis of one line beyond what the controller tells: how its pulses
// read in the machine's unit, where its soft limits lie, and what the operator used on it last.
// The controller speaks pulses only; the unit is for the operator's eyes.

struct AxisUnit {
    QString name = QStringLiteral("pulse");
    double pulsesPerUnit = 1.0;
    int decimals = 0;

    // The controller's own unit, which the form shows already: nothing to add.
    bool IsPulse() const { return name == QStringLiteral("pulse") && pulsesPerUnit == 1.0; }
    // A count of pulses in the unit, with the unit's name: "12.345 mm".
    QString Format(double pulses) const;
};

// The soft limits are positions of the controller's counter, in pulses; either may be unset.
struct AxisSettings {
    AxisUnit unit;
    std::optional<int> lowerLimit;
    std::optional<int> upperLimit;

    bool HasLimits() const { return lowerLimit || upperLimit; }
    bool operator==(const AxisSettings& other) const;
};

// The drive modes by the names the settings file gives them.
enum class DriveMode { Continuous, Step, Origin };

// What the operator used on the axis last, restored when the axis is chosen again.
struct AxisMemory {
    std::optional<int> initialSpeed;
    std::optional<int> acceleration;
    std::optional<int> drivingSpeed;
    std::optional<int> pulse;
    std::optional<DriveMode> driveMode;
    // The last position read from the controller before the console closed or left the axis.
    std::optional<int> position;

    bool IsEmpty() const
    {
        return !initialSpeed && !acceleration && !drivingSpeed && !pulse && !driveMode && !position;
    }
};

struct AxisFacts {
    AxisSettings settings;
    AxisMemory memory;
};

// An axis of a line: the line by the device its port stands for (a /dev/serial/by-id/ name where
// the device has one), and the axis letter.
struct AxisKey {
    QString line;
    char axis = 0;

    bool operator==(const AxisKey& other) const { return line == other.line && axis == other.axis; }
    bool operator!=(const AxisKey& other) const { return !(*this == other); }
    bool operator<(const AxisKey& other) const
    {
        return line < other.line || (line == other.line && axis < other.axis);
    }
};
