#pragma once

#include <QStringView>

#include <algorithm>

// Digits only, at least one: a number as the settings text and the port map write it, with no
// sign, no blank and no other base.
inline bool IsDecimal(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}
