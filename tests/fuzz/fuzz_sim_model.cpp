// The simulated controller's command parser and model, fed the fuzzer's bytes as the line's bytes,
// with time moved on between them. Every answer must be what the controller's line behaviour
// allows, and the axes must stay within their switches with a status byte that says what they do.
//
// Input: bytes for the line; 0xFF followed by a byte b moves time on by b * b milliseconds and
// b microseconds. The first byte also builds the controller: bit 0 leaves axis Y without a drive.

#include "tests/fuzz/FuzzTarget.h"

#include "plain/LineProtocol.h"
#include "resources/axes.h"
#include "sim/KorvoModel.h"

#include <cmath>

namespace {
constexpr std::uint8_t kAdvance = 0xFF;

SimModelConfig SmallMachine(bool withoutY)
{
    SimModelConfig config;
    for (SimAxisConfig& axis : config.axis) {
        axis.cwLimit = 20'000;
        axis.ccwLimit = -20'000;
        axis.originSensor = -700;
    }
    config.axis[1].present = !withoutY;
    return config;
}

void CheckAxes(const KorvoModel& model, const SimModelConfig& config)
{
    for (int axis = 0; axis < KorvoAxes::kCount; ++axis) {
        const SimAxisConfig& built = config.axis[axis];
        const quint8 status = model.StatusByte(axis);
        FUZZ_CHECK(model.IsMoving(axis) == bool(status & KorvoLine::kStatusBitMoving));
        const double speed = model.Speed(axis);
        FUZZ_CHECK(std::isfinite(speed) && speed >= 0.0);
        FUZZ_CHECK(model.IsMoving(axis) || speed == 0.0);
        if (!built.present) {
            FUZZ_CHECK(status == KorvoLine::kStatusAxisAbsent);
            continue;
        }
        const qint64 physical = model.PhysicalPosition(axis);
        FUZZ_CHECK(physical >= built.ccwLimit && physical <= built.cwLimit);
        FUZZ_CHECK(bool(status & KorvoLine::kStatusBitCwLimit) == (physical >= built.cwLimit));
        FUZZ_CHECK(bool(status & KorvoLine::kStatusBitCcwLimit) == (physical <= built.ccwLimit));
        FUZZ_CHECK(bool(status & KorvoLine::kStatusBitOrigin) == (physical == built.originSensor));
    }
}

int QueriedAxis(const QByteArray& command)
{
    if (command.size() != 2 || (command[0] != '%' && command[0] != '?'))
        return -1;
    return KorvoAxes::IndexOf(command[1]);
}

void CheckAnswer(const KorvoModel& model, char byte, const QByteArray& answer)
{
    if (byte != '\r') {
        FUZZ_CHECK(answer == QByteArrayLiteral(">\r"));
        return;
    }
    const QByteArray command = model.LastCommand();
    const int axis = QueriedAxis(command);
    if (axis < 0 || model.LastOutcome() != SimCommandOutcome::Done) {
        FUZZ_CHECK(answer.isEmpty());
        return;
    }
    if (command[0] == '%')
        FUZZ_CHECK(answer == QByteArray(1, char(model.StatusByte(axis))) + '\r');
    else
        FUZZ_CHECK(answer == QByteArray::number(model.Position(axis)) + '\r');
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SimModelConfig config = SmallMachine(size > 0 && (data[0] & 1));
    KorvoModel model(config);
    int unknown = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == kAdvance && i + 1 < size) {
            const int b = data[++i];
            const auto before = model.Now();
            model.Advance(std::chrono::milliseconds(b * b) + std::chrono::microseconds(b));
            FUZZ_CHECK(model.Now() - before == std::chrono::milliseconds(b * b) + std::chrono::microseconds(b));
        } else {
            const char byte = char(data[i]);
            const QByteArray answer = model.Receive(byte);
            CheckAnswer(model, byte, answer);
            if (byte == '\r' && model.LastOutcome() == SimCommandOutcome::Unknown)
                ++unknown;
            FUZZ_CHECK(model.UnknownCommandCount() == unknown);
            FUZZ_CHECK(model.LastCommand().size() <= KorvoModel::kMaxCommandLength);
        }
        CheckAxes(model, config);
    }
    return 0;
}
