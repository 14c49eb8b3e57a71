// Free lists of reusable memory (upload chunks, command blocks): entries with a `size`, taken by fit.
#pragma once

#include <cstdint>
#include <vector>

namespace rova::d3d11::vulkan {

// Moves into `out` an entry of `free` at least `size` big, the most recently given back first; false
// when none fits. Order is not kept.
template <typename Entry> bool TakeFitting(std::vector<Entry>& free, std::uint64_t size, Entry* out) {
    for (std::size_t i = free.size(); i-- > 0;) {
        if (free[i].size >= size) {
            *out = free[i];
            free[i] = free.back();
            free.pop_back();
            return true;
        }
    }
    return false;
}

} // namespace rova::d3d11::vulkan
