// Layer-side hooks of the kernel services, for tests: replace the performance counter with a fake one.
// The program never includes this header.
#pragma once

#include <cstdint>

namespace rova::kernel {

struct CounterSource {
    std::int64_t (*frequency)();
    std::int64_t (*counter)();
};

// Installs a counter source (nullptr functions restore the monotonic clock).
void SetCounterSource(CounterSource source);

} // namespace rova::kernel
