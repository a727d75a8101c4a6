#include "link/line/LineSettings.h"

#include "link/line/DecimalText.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<int, speed_t>, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

std::optional<speed_t> Speed(const QString& text)
{
    bool ok = false;
    const int baud = text.toInt(&ok);
    if (!IsDecimal(text) || !ok)
        return std::nullopt;
    const auto named =
        std::find_if(kSpeeds.begin(), kSpeeds.end(), [baud](const auto& speed) { return speed.first == baud; });
    if (named == kSpeeds.end())
        return std::nullopt;
    return named->second;
}

std::optional<LineSettings::Parity> ParityOf(const QString& text)
{
    if (text.size() != 1)
        return std::nullopt;
    switch (text[0].toUpper().unicode()) {
    case u'N':
        return LineSettings::Parity::None;
    case u'E':
        return LineSettings::Parity::Even;
    case u'O':
        return LineSettings::Parity::Odd;
    case u'M':
        return LineSettings::Parity::Mark;
    case u'S':
        return LineSettings::Parity::Space;
    default:
        return std::nullopt;
    }
}

tcflag_t CharacterSize(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

} // namespace

std::optional<LineSettings> LineSettings::Parse(const QString& text)
{
    const QStringList fields = text.split(u',');
    if (fields.size() != 4)
        return std::nullopt;
    const std::optional<speed_t> speed = Speed(fields[0]);
    const std::optional<Parity> parity = ParityOf(fields[1]);
    const QStringList dataBits{QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")};
    const QStringList stopBits{QStringLiteral("1"), QStringLiteral("2")};
    if (!speed || !parity || !dataBits.contains(fields[2]) || !stopBits.contains(fields[3]))
        return std::nullopt;

    LineSettings settings;
    settings.speed = *speed;
    settings.parity = *parity;
    settings.dataBits = fields[2].toInt();
    settings.stopBits = fields[3].toInt();
    return settings;
}

void LineSettings::ApplyTo(termios& line) const
{
    // Every flag of input, output and line editing from nothing, not from what the line held
    // before: cfmakeraw() clears most of them but leaves the rest as it finds them (INPCK, IGNPAR,
    // IXOFF, IXANY, IUCLC, XCASE, ECHOE among them), and the program that had the line before may
    // have set any of them. No byte is checked, stripped or translated, as Qt Serial Port reads a
    // line too.
    line.c_iflag = 0;
    line.c_oflag = 0;
    line.c_lflag = 0;
    // Of the control flags only the hang-up on the last close stays as it was found: whether the
    // modem lines drop then is the device's affair, not the line's.
    line.c_cflag &= HUPCL;
    line.c_cflag |= CharacterSize(dataBits) | CLOCAL | CREAD;
    switch (parity) {
    case Parity::None:
        break;
    case Parity::Even:
        line.c_cflag |= PARENB;
        break;
    case Parity::Odd:
        line.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Mark:
        line.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        line.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (stopBits == 2)
        line.c_cflag |= CSTOPB;
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
}
