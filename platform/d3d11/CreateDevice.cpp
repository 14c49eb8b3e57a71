// D3D11CreateDevice: checks the arguments every backend shares, then hands over to the selected one.
#include "Backend.h"

#include <cstdlib>
#include <cstring>

namespace {

rova::d3d11::Backend BackendFromEnvironment() {
    const char* name = std::getenv("ROVA_D3D11_BACKEND");
    return name && std::strcmp(name, "null") == 0 ? rova::d3d11::Backend::Null : rova::d3d11::Backend::Vulkan;
}

rova::d3d11::Backend selected = BackendFromEnvironment();

} // namespace

bool rova::d3d11::IsKnownFeatureLevel(D3D_FEATURE_LEVEL level) {
    switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1:
        return true;
    default:
        return false;
    }
}

void rova::d3d11::SelectBackend(Backend backend) {
    selected = backend;
}
rova::d3d11::Backend rova::d3d11::SelectedBackend() {
    return selected;
}

extern "C" HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType,
                                            HMODULE Software, UINT Flags,
                                            const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                            UINT SDKVersion, ID3D11Device** ppDevice,
                                            D3D_FEATURE_LEVEL* pFeatureLevel,
                                            ID3D11DeviceContext** ppImmediateContext) {
    if (ppDevice)
        *ppDevice = nullptr;
    if (ppImmediateContext)
        *ppImmediateContext = nullptr;
    // Adapters are chosen by driver type only; a software rasterizer module does not exist here.
    if (pAdapter || Software || SDKVersion != D3D11_SDK_VERSION || (pFeatureLevels && FeatureLevels == 0))
        return E_INVALIDARG;
    if (selected == rova::d3d11::Backend::Null)
        return rova::d3d11::CreateNullDevice(DriverType, Flags, pFeatureLevels, FeatureLevels, ppDevice,
                                             pFeatureLevel, ppImmediateContext);
    return rova::d3d11::CreateVulkanDevice(DriverType, Flags, pFeatureLevels, FeatureLevels, ppDevice,
                                           pFeatureLevel, ppImmediateContext);
}
