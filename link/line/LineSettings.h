#pragma once

#include <QString>

#include <optional>

#include <termios.h>

// The line's settings as the serial control's Settings text gives them: "baud,parity,data
// bits,stop bits", as in "9600,N,8,1".
struct LineSettings {
    enum class Parity { None, Even, Odd, Mark, Space };

    speed_t speed = B9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    int stopBits = 1;

    // The settings of a text, or nothing for one that cannot be read. The speeds are those
    // termios names, from 50 to 4000000 baud; stop bits 1.5 are refused, since termios cannot
    // express them.
    static std::optional<LineSettings> Parse(const QString& text);

    // A raw line with these settings, whatever the line held before: no flow control, no echo,
    // no line editing, no check or translation of any byte, the modem lines ignored, and reads
    // that return at once with what is there.
    void ApplyTo(termios& line) const;
};
