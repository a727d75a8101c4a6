#pragma once

#include <string>

// The guardian runs at the normal priority whatever the console was started with: a console at
// idle priority, or niced, on a busy machine would otherwise pass on a guardian that stops its
// axis seconds late. Sets the process's scheduling back to the normal policy and nice 0, or as
// near as it may (an unprivileged process may not raise its priority beyond its RLIMIT_NICE);
// what it could not do, in words, or an empty text.
std::string RunAtNormalPriority();
