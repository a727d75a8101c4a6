#pragma once

#include <QStringView>

#include <optional>

// A signed decimal integer at the front of a text, as the dialogs' data exchange reads one:
// blanks (space, tab, line feed, vertical tab, form feed, carriage return), an optional sign,
// then the digits up to the first other character.
struct LeadingInteger {
    qsizetype digits = 0;     // how many digits there were; none: no integer at all
    std::optional<int> value; // nothing when the number does not fit in 32 bits
    qsizetype end = 0;        // where the digits stop
};

LeadingInteger ReadLeadingInteger(QStringView text);

bool IsIntegerBlank(QChar c);
