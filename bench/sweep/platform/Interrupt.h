// Ctrl-C during a sweep or soak (SIGINT; on Windows the console's Ctrl-C event), and on Linux SIGTERM or
// SIGHUP: the first one asks the run to stop (it finishes nothing more and keeps what it measured) and
// the run ends with 128 + the signal, as a shell reports it; a second one ends the process at once with
// its own code.
#pragma once

namespace rova::bench {

void InstallInterruptHandler();
bool Interrupted();
int InterruptedExitCode();       // of the first signal; kInterruptedExitCode before any
const char* InterruptedByName(); // "Ctrl-C", "SIGTERM", "SIGHUP", ...
void ClearInterrupt();           // for tests that raise SIGINT in-process

inline constexpr int kInterruptedExitCode = 130;

} // namespace rova::bench
