// Loaded into the console program under test (LD_PRELOAD): a library of the process that ends
// it on a cue, as a library can, without a signal from outside. The cue is one byte written to
// the FIFO that KORVO_END_ON_CUE names: 'x' calls exit(3), 'c' writes through a null pointer, 'b'
// blocks the thread for five seconds, as a call that does not return would (a stalled X server,
// a D-Bus call that hangs).
// Either happens on the program's main thread, the next time it polls its descriptors, as a
// library called from the event loop or an exchange would do it (Qt's exit(1) on a broken X
// connection comes the same way); the library holds those polls to short slices meanwhile so that
// the cue is taken at once. Only korvo-console takes the cue, and the programs it starts do not
// load the library.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kSliceMs = 10;

std::atomic<bool> g_listening{false};
std::atomic<char> g_cue{0};

using Poll = int (*)(pollfd*, nfds_t, int);

void AwaitCue(std::string fifo)
{
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char cue = 0;
    ssize_t n = 0;
    while ((n = ::read(fd, &cue, 1)) < 0 && errno == EINTR) {}
    if (n == 1)
        g_cue = cue;
}

void TakeCue()
{
    const char cue = g_cue.exchange(0);
    if (cue == 'x')
        std::exit(3);
    if (cue == 'c')
        *static_cast<volatile int*>(nullptr) = 0;
    if (cue == 'b')
        std::this_thread::sleep_for(std::chrono::seconds(5));
}

__attribute__((constructor)) void StartListening()
{
    const char* fifo = std::getenv("KORVO_END_ON_CUE");
    if (!fifo || std::strcmp(program_invocation_short_name, "korvo-console") != 0)
        return;
    std::thread(AwaitCue, std::string(fifo)).detach();
    ::unsetenv("KORVO_END_ON_CUE");
    ::unsetenv("LD_PRELOAD");
    g_listening = true;
}

} // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    static const Poll next = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
    if (!g_listening || ::gettid() != ::getpid())
        return next(fds, count, timeoutMs);
    for (;;) {
        TakeCue();
        const int slice = timeoutMs < 0 || timeoutMs > kSliceMs ? kSliceMs : timeoutMs;
        const int ready = next(fds, count, slice);
        if (ready != 0 || slice == timeoutMs)
            return ready;
        if (timeoutMs > 0)
            timeoutMs -= slice;
    }
}
