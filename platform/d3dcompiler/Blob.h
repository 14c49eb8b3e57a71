// The compiler's ID3DBlob: an immutable byte buffer with COM reference counting. Layer-side only.
#pragma once

#include <d3dcommon.h>

#include <cstddef>
#include <string_view>

namespace rova::d3dcompiler {

// A new blob holding a copy of size bytes (reference count 1), or nullptr when out of memory.
ID3DBlob* CreateBlob(const void* data, std::size_t size);

// A blob holding text followed by a terminating zero byte (counted in GetBufferSize).
ID3DBlob* CreateTextBlob(std::string_view text);

} // namespace rova::d3dcompiler
