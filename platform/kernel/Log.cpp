// The layer's log lines, and the once-only checks: a fixed open-addressing table of keys filled by
// compare-and-swap (keys are never removed), and a locked set for texts made at run time.
#include "Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

namespace rova::log {
namespace {

constexpr std::size_t kSlots = 1024; // far more call sites than the layer has
std::atomic<const void*> slots[kSlots];

std::size_t SlotOf(const void* key) {
    const auto bits = reinterpret_cast<std::uintptr_t>(key);
    return static_cast<std::size_t>((bits >> 3) * 0x9E3779B97F4A7C15ull >> 54) % kSlots;
}

} // namespace

void Line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[512];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::vector<char> large;
    const char* text = small;
    if (length >= static_cast<int>(sizeof small)) { // a validation message may run long
        large.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        text = large.data();
    }
    va_end(again);
    std::fprintf(stderr, "rova: %s\n", text); // one call: lines from several threads do not interleave
}

bool First(const void* key) {
    for (std::size_t probe = 0, slot = SlotOf(key); probe < kSlots; ++probe, slot = (slot + 1) % kSlots) {
        const void* held = slots[slot].load(std::memory_order_acquire);
        if (held == key)
            return false;
        if (held == nullptr) {
            if (slots[slot].compare_exchange_strong(held, key, std::memory_order_acq_rel))
                return true;
            if (held == key) // another thread took this key first
                return false;
        }
    }
    return false; // table full: stay quiet rather than repeat
}

bool FirstText(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    std::lock_guard<std::mutex> lock(mutex);
    return seen.insert(text).second;
}

} // namespace rova::log
