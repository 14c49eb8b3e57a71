// Links rova_d3d11 alone: the shim headers and the layer's own come with it, the system's and the
// window layer's do not. Makes a null device, a dynamic constant buffer, and maps it.
#include <Backend.h>
#include <RovaVersion.h>

#include <d3d11.h>

#include <cstdio>
#include <cstring>

#if __has_include("render/Cube.h")
#error "rova_d3d11 hands out the system's include folder"
#endif
#if __has_include("Layer.h") || __has_include("NativeWindow.h")
#error "rova_d3d11 hands out the window layer's include folder"
#endif
#if __has_include("Log.h")
#error "rova_d3d11 hands out the kernel layer's include folder"
#endif

int main() {
    rova::d3d11::SelectBackend(rova::d3d11::Backend::Null);
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                 &device, nullptr, &context))) {
        std::fprintf(stderr, "rova-consumer: no null device\n");
        return 1;
    }
    const D3D11_BUFFER_DESC desc{
        192, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const bool ok = SUCCEEDED(device->CreateBuffer(&desc, nullptr, &buffer)) &&
                    SUCCEEDED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) && mapped.pData;
    if (ok) {
        std::memset(mapped.pData, 0, desc.ByteWidth);
        context->Unmap(buffer, 0);
    }
    if (buffer)
        buffer->Release();
    context->Release();
    device->Release();
    std::printf("rova-consumer: ROVA %s: a null device, a buffer mapped%s\n", ROVA_VERSION_TEXT,
                ok ? "" : " NOT");
    return ok ? 0 : 1;
}
