// ID3DBlob for compiled code and compiler messages. The buffer is 16-byte aligned so SPIR-V words can
// be read in place; the count is atomic because a blob may be released on another thread.
#include "Blob.h"

#include <atomic>
#include <cstring>
#include <new>

namespace rova::d3dcompiler {
namespace {

class Blob final : public ID3D10Blob {
public:
    Blob(unsigned char* bytes, std::size_t size) : bytes(bytes), size(size) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (!ppvObject)
            return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D10Blob)) {
            AddRef();
            *ppvObject = static_cast<ID3D10Blob*>(this);
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes; }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return size; }

private:
    ~Blob() { ::operator delete[](bytes, std::align_val_t{16}); }

    std::atomic<ULONG> refs{1};
    unsigned char* bytes;
    std::size_t size;
};

} // namespace

namespace {

// A blob of size uninitialised bytes.
Blob* Allocate(std::size_t size) {
    auto* bytes =
        static_cast<unsigned char*>(::operator new[](size ? size : 1, std::align_val_t{16}, std::nothrow));
    if (!bytes)
        return nullptr;
    Blob* blob = new (std::nothrow) Blob(bytes, size);
    if (!blob)
        ::operator delete[](bytes, std::align_val_t{16});
    return blob;
}

} // namespace

ID3DBlob* CreateBlob(const void* data, std::size_t size) {
    Blob* blob = Allocate(size);
    if (blob && size)
        std::memcpy(blob->GetBufferPointer(), data, size);
    return blob;
}

ID3DBlob* CreateTextBlob(std::string_view text) {
    Blob* blob = Allocate(text.size() + 1);
    if (!blob)
        return nullptr;
    auto* bytes = static_cast<char*>(blob->GetBufferPointer());
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    return blob;
}

} // namespace rova::d3dcompiler
