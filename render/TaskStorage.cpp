// A bump buffer rewound once per frame; what does not fit comes from the heap and is returned to it.
#include "TaskStorage.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

constexpr std::size_t kGrain = alignof(std::max_align_t);

std::size_t RoundUp(std::size_t size) {
    return (size + kGrain - 1) / kGrain * kGrain;
}

} // namespace

void TaskStorage::Rewind() {
    if (wanted > capacity) {
        // Twice what the frame wanted, so that a frame with a few more tasks still fits.
        capacity = RoundUp(std::max<std::size_t>(2 * wanted, 1024));
        buffer.reset(new std::max_align_t[capacity / kGrain]);
    }
    used = 0;
    wanted = 0;
}

void* TaskStorage::Allocate(std::size_t size) {
    const std::size_t rounded = RoundUp(std::max<std::size_t>(size, 1));
    wanted += rounded;
    if (used + rounded > capacity)
        return ::operator new(size);
    void* memory = reinterpret_cast<unsigned char*>(buffer.get()) + used;
    used += rounded;
    return memory;
}

void TaskStorage::Free(void* memory) {
    if (!Owns(memory))
        ::operator delete(memory);
}

bool TaskStorage::Owns(const void* memory) const {
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.get());
    return buffer && address >= begin && address < begin + capacity;
}
