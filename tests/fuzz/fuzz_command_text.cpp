// The console's decoding of the controller's two replies, and the numbers in the commands it
// writes, against a plain reading of what they must give.
//
// Input: the bytes of a reply; its first byte is also a status byte, and its first sixteen bytes
// are also four numbers for the commands.

#include "tests/fuzz/FuzzTarget.h"

#include "console/CommandText.h"

#include <QRegularExpression>

#include <cstring>
#include <limits>
#include <optional>

namespace {
// What the status byte must give: the first test that holds, in this order.
int StatusCodeOf(unsigned char b)
{
    if (b & 0x80)
        return kStatusMoving;
    if ((b & 0x18) == 0x18)
        return kStatusAxisUnavailable;
    if (b & 0x10)
        return kStatusCwLimit;
    if (b & 0x08)
        return kStatusCcwLimit;
    if (b & 0x40)
        return kStatusOrigin;
    return kStatusStopped;
}

// White space, one optional sign, decimal digits up to the first other byte; none gives 0, and a
// number beyond 32 bits gives nothing.
std::optional<int> PositionOf(const QByteArray& reply)
{
    const QByteArray& text = reply;
    int i = 0;
    while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) && text[i] != '\0')
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    QByteArray digits;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        digits += text[i++];
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove(0, 1);
    if (digits.isEmpty())
        return 0;
    if (digits.size() > 10)
        return std::nullopt;
    const qint64 value = (negative ? -1 : 1) * digits.toLongLong();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

const QRegularExpression kStepMove(QStringLiteral("^YP(-?\\d+)L(-?\\d+)R(-?\\d+)F(-?\\d+)DG$"));

QString TextOf(int code)
{
    switch (code) {
    case kStatusMoving:
        return KorvoText::kMoving;
    case kStatusAxisUnavailable:
        return KorvoText::kAxisUnavailable;
    case kStatusCwLimit:
        return KorvoText::kCwLimit;
    case kStatusCcwLimit:
        return KorvoText::kCcwLimit;
    case kStatusOrigin:
        return KorvoText::kOrigin;
    default:
        return KorvoText::kStopped;
    }
}

int NumberAt(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | (at + i < size ? data[at + i] : 0u);
    int number;
    std::memcpy(&number, &value, sizeof number);
    return number;
}

void CheckCommands(int a, int b, int c, int d)
{
    const QString set = KorvoCommand::SetPosition(QStringLiteral("X"), a);
    const QString written = a < 0 ? QStringLiteral("XSL%1").arg(-qint64(a)) : QStringLiteral("XS%1").arg(a);
    FUZZ_CHECK(set == written);
    FUZZ_CHECK(!set.contains(QLatin1Char('-')));

    const QRegularExpressionMatch match =
        kStepMove.match(KorvoCommand::StepMove(QStringLiteral("Y"), false, a, b, c, d));
    FUZZ_CHECK(match.hasMatch());
    FUZZ_CHECK(match.captured(1).toInt() == a && match.captured(2).toInt() == b);
    FUZZ_CHECK(match.captured(3).toInt() == c && match.captured(4).toInt() == d);
    FUZZ_CHECK(KorvoCommand::ContinuousMove(QStringLiteral("X"), true, b, c, d)
               == QStringLiteral("XP9999999L%1R%2F%3UG").arg(b).arg(c).arg(d));
    FUZZ_CHECK(KorvoCommand::SpeedProfile(QStringLiteral("X"), b, c, d)
               == QStringLiteral("XL%1R%2F%3").arg(b).arg(c).arg(d));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray reply(reinterpret_cast<const char*>(data), qsizetype(size));
    FUZZ_CHECK(ParsePositionReply(reply) == PositionOf(reply));

    if (size > 0) {
        const DecodedStatus status = DecodeStatusByte(data[0]);
        FUZZ_CHECK(status.code == StatusCodeOf(data[0]));
        FUZZ_CHECK(status.text == TextOf(status.code));
    }
    CheckCommands(NumberAt(data, size, 0), NumberAt(data, size, 4), NumberAt(data, size, 8), NumberAt(data, size, 12));
    return 0;
}
