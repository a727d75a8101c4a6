// The console's acknowledged transport and its two queries, fed by a controller that answers every
// byte the console writes with what the fuzzer's bytes say: a proper acknowledgement or reply,
// nothing, or bytes of the fuzzer's own. The console runs offscreen on its real serial control,
// on a pseudo-terminal whose far end this target plays, with a clock that moves one whole second
// every few readings, so that every window closes after a few polls instead of seconds.
//
// Input: the first byte picks up to four operations, two bits each, after the port is chosen
// again (which refreshes the axis); the rest is the controller's script, one byte an answer:
//   0x00-0x7F  the proper answer: ">\r" to a command character; to a query's CR its reply, the
//              status byte or a number, taken from the next byte
//   0x80-0xBF  nothing at all
//   0xC0-0xFF  the next (b & 7) bytes of the script, as they are

#include "tests/fuzz/FuzzTarget.h"

#include "console/CommandText.h"
#include "console/KorvoRS232CControlDlg.h"
#include "framework/DataExchange.h"
#include "resources/resource.h"
#include "tests/transport/TransportFixture.h"

#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
using namespace std::chrono_literals;

// Whole seconds that pass by readings, not by time: the transport's windows close after a fixed
// number of polls whatever the machine's load.
class CountingClock : public CWholeSecondClock
{
public:
    static constexpr qint64 kReadingsPerSecond = 2;
    std::chrono::seconds Now() const override { return std::chrono::seconds(m_readings++ / kReadingsPerSecond); }
    std::chrono::milliseconds UntilReading(std::chrono::seconds) const override { return 1ms; }

private:
    mutable std::atomic<qint64> m_readings{0};
};

// The far end of the line, answering from a script.
class ScriptedController
{
public:
    bool Open()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0
            || ::ptsname_r(m_master, name, sizeof name) != 0)
            return false;
        // The slave side stays open, so the line stays up between the console's openings.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0)
            return false;
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, B9600);
        ::cfsetospeed(&tio, B9600);
        m_path = QString::fromLocal8Bit(name);
        return ::tcsetattr(m_slave, TCSANOW, &tio) == 0
               && ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) == 0;
    }

    QString Path() const { return m_path; }

    void Play(const std::uint8_t* script, std::size_t size)
    {
        m_script.assign(script, script + size);
        m_next = 0;
        m_command.clear();
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
    }

    void Stop()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void Run()
    {
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 1) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                const QByteArray answer = Answer(buffer[i]);
                if (!answer.isEmpty()) [[maybe_unused]]
                    const ssize_t written = ::write(m_master, answer.constData(), size_t(answer.size()));
            }
        }
    }

    int Take() { return m_next < m_script.size() ? m_script[m_next++] : -1; }

    QByteArray Answer(char byte)
    {
        const QByteArray command = m_command;
        if (byte == '\r')
            m_command.clear();
        else
            m_command += byte;
        const int b = Take();
        if (b < 0 || (b & 0xC0) == 0x80)
            return {};
        if ((b & 0xC0) == 0xC0) {
            QByteArray raw;
            for (int i = 0; i < (b & 7); ++i) {
                const int r = Take();
                if (r >= 0)
                    raw += char(r);
            }
            return raw;
        }
        if (byte != '\r')
            return QByteArrayLiteral(">\r");
        if (command.size() != 2)
            return {};
        const int value = std::max(Take(), 0);
        if (command[0] == '%')
            return QByteArray(1, char(value)) + '\r';
        if (command[0] == '?')
            return QByteArray::number((value - 128) * 997) + '\r';
        return {};
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::vector<std::uint8_t> m_script;
    std::size_t m_next = 0;
    QByteArray m_command;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Rig {
    std::unique_ptr<QApplication> application;
    ScriptedController controller;
    CountingClock clock;
    std::unique_ptr<CKorvoRS232CControlDlg> console;
};

// Lives until the process ends, and is never destroyed: libFuzzer has no hook that ends a target,
// and Qt's widgets cannot be torn down once exit() has begun. Still reachable, it is no leak.
Rig* g_rig = nullptr;

bool IsStatusCode(int code)
{
    return code == kStatusCommFailure || code == kStatusStopped || code == kStatusMoving || code == kStatusCwLimit
           || code == kStatusCcwLimit || code == kStatusOrigin || code == kStatusAxisUnavailable;
}

bool IsFailureText(const QString& text)
{
    return text == KorvoText::kTransmissionError || text == KorvoText::kReceivingError;
}

void ChoosePortOne(CKorvoRS232CControlDlg& console)
{
    auto* list = console.GetDlgItemAs<QComboBox>(IDC_COMBO_COMMPORT);
    list->setCurrentIndex(0);
    emit list->activated(0);
}

void RunOperation(CKorvoRS232CControlDlg& console, int operation)
{
    const bool linkWasOk = TransportProbe::LinkOk(console);
    switch (operation) {
    case 0: {
        const int code = TransportProbe::QueryStatus(console);
        FUZZ_CHECK(IsStatusCode(code));
        FUZZ_CHECK((code == kStatusCommFailure) == IsFailureText(TransportProbe::StatusText(console)));
        FUZZ_CHECK(code == kStatusCommFailure || TransportProbe::LinkOk(console));
        FUZZ_CHECK(linkWasOk || code == kStatusCommFailure);
        break;
    }
    case 1: {
        TransportProbe::SetStatusText(console, QString());
        const int position = TransportProbe::ReadPosition(console);
        const bool failed = IsFailureText(TransportProbe::StatusText(console));
        FUZZ_CHECK(failed || TransportProbe::StatusText(console).isEmpty());
        FUZZ_CHECK(!failed || position == 0);
        FUZZ_CHECK(linkWasOk || failed);
        break;
    }
    case 2: {
        const int sent = TransportProbe::SendCommand(
            console, KorvoCommand::StepMove(QStringLiteral("X"), true, 100, 100, 200, 2000));
        FUZZ_CHECK(sent == 0 || sent == 1);
        FUZZ_CHECK(linkWasOk || sent == 0);
        FUZZ_CHECK(TransportProbe::LinkOk(console) == linkWasOk);
        break;
    }
    default: {
        const int sent = TransportProbe::SendCommand(console, KorvoCommand::StatusQuery(QStringLiteral("Y")));
        if (!sent)
            break;
        QByteArray reply;
        const int received = TransportProbe::ReceiveReply(console, reply);
        FUZZ_CHECK(received == 0 || received == 1);
        FUZZ_CHECK(TransportProbe::LinkOk(console) == bool(received));
        FUZZ_CHECK(!received || reply.endsWith('\r'));
        break;
    }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_rig = new Rig;
    g_rig->application = std::make_unique<QApplication>(*argc, *argv);
    if (!g_rig->controller.Open()) {
        std::fprintf(stderr, "fuzz_transport: no pseudo-terminal\n");
        std::exit(1);
    }
    PortMap ports;
    ports.Map(1, g_rig->controller.Path());
    g_rig->console = std::make_unique<CKorvoRS232CControlDlg>();
    g_rig->console->SetValidationReporter([](QWidget*, const QString&) {});
    g_rig->console->UsePortMap(ports);
    g_rig->console->UseClock(&g_rig->clock);
    // Initialisation opens port 1, and the opening refresh of the axis follows once the console
    // is shown; nobody answers yet.
    g_rig->controller.Play(nullptr, 0);
    const bool created = g_rig->console->Create();
    while (created && !g_rig->console->IsReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    g_rig->controller.Stop();
    if (!created) {
        std::fprintf(stderr, "fuzz_transport: the console did not start\n");
        std::exit(1);
    }
    // One pass with proper answers first: what Qt and fontconfig set up for good on first use is
    // set up before the inputs, whose leak checks would take it for theirs.
    const std::uint8_t properPass[64] = {0xE4};
    LLVMFuzzerTestOneInput(properPass, sizeof properPass);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    CKorvoRS232CControlDlg& console = *g_rig->console;
    g_rig->controller.Play(data + 1, size - 1);
    ChoosePortOne(console);
    FUZZ_CHECK(console.Comm().GetPortOpen());
    for (int i = 0; i < 4; ++i)
        RunOperation(console, (data[0] >> (2 * i)) & 3);
    g_rig->controller.Stop();
    return 0;
}
