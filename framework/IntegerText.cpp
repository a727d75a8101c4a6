#include "framework/IntegerText.h"

#include <limits>

bool IsIntegerBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

LeadingInteger ReadLeadingInteger(QStringView text)
{
    LeadingInteger read;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsIntegerBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The magnitude of the most negative int is one more than the largest; anything beyond that
    // no longer fits, however many digits follow.
    constexpr qint64 kLimit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 magnitude = 0;
    bool fits = true;
    const qsizetype first = i;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (fits)
            magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        fits = fits && magnitude <= kLimit;
    }
    read.digits = i - first;
    read.end = i;
    const qint64 value = negative ? -magnitude : magnitude;
    if (read.digits > 0 && fits && value <= std::numeric_limits<int>::max())
        read.value = int(value);
    return read;
}
