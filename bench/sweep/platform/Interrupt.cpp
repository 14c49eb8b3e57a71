// The handler only stores the first signal's code and name or ends the process through the platform
// (Platform.h), both safe where the platform calls it: a signal handler on Linux, the console's control
// thread on Windows.
#include "platform/Interrupt.h"

#include "platform/Platform.h"

#include <atomic>

namespace rova::bench {
namespace {

std::atomic<int> interruptedCode{0};
std::atomic<const char*> interruptedName{"Ctrl-C"};

void OnInterrupt(int exitCode, const char* name) {
    int none = 0;
    if (!interruptedCode.compare_exchange_strong(none, exitCode))
        platform::ExitAtOnce(exitCode);
    interruptedName.store(name);
}

} // namespace

void InstallInterruptHandler() {
    platform::InstallInterruptHandler(&OnInterrupt);
}

bool Interrupted() {
    return interruptedCode.load(std::memory_order_relaxed) != 0;
}

int InterruptedExitCode() {
    const int code = interruptedCode.load();
    return code != 0 ? code : kInterruptedExitCode;
}

const char* InterruptedByName() {
    return interruptedName.load();
}

void ClearInterrupt() {
    interruptedCode.store(0);
    interruptedName.store("Ctrl-C");
}

} // namespace rova::bench
