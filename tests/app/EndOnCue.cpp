// Loaded into the console program under test (LD_PRELOAD): a library of the process that ends
// it on a cue, as a library can, without a signal from outside. The cue is one byte written to
// the FIFO that KORVO_END_ON_CUE names: 'x' calls exit(3), 'c' writes through a null pointer.
// Only korvo-console takes the cue, and the programs it starts do not load the library.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

void AwaitCue(std::string fifo)
{
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char cue = 0;
    ssize_t n = 0;
    while ((n = ::read(fd, &cue, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1)
        return;
    if (cue == 'x')
        std::exit(3);
    if (cue == 'c')
        *static_cast<volatile int*>(nullptr) = 0;
}

__attribute__((constructor)) void StartListening()
{
    const char* fifo = std::getenv("KORVO_END_ON_CUE");
    if (!fifo || std::strcmp(program_invocation_short_name, "korvo-console") != 0)
        return;
    std::thread(AwaitCue, std::string(fifo)).detach();
    ::unsetenv("KORVO_END_ON_CUE");
    ::unsetenv("LD_PRELOAD");
}

} // namespace
