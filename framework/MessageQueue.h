#pragma once

#include <chrono>

// Handles every pending event of the user-interface thread and returns when none is left.
void PumpPendingMessages();

// Pauses the thread; nothing else runs meanwhile.
void Sleep(std::chrono::milliseconds pause);
