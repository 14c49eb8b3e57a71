// rova::d3d11::CreateVulkanDevice, the Vulkan half of D3D11CreateDevice: driver type to physical device,
// the feature level, and the device with its immediate context. The feature level is 11_0 at most: the
// first level of the caller's list that is not above it (the way a runtime that knows 11_1 answers on
// hardware without it).
#include "../Backend.h"

#include "Device.h"
#include "ImmediateContext.h"
#include "Instance.h"

namespace {

constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};

// E_INVALIDARG for an unknown level in the list, DXGI_ERROR_UNSUPPORTED when every level is above 11_0.
HRESULT ChooseLevel(const D3D_FEATURE_LEVEL* levels, UINT count, D3D_FEATURE_LEVEL* chosen) {
    if (!levels) {
        levels = kDefaultLevels;
        count = sizeof kDefaultLevels / sizeof kDefaultLevels[0];
    }
    for (UINT i = 0; i < count; ++i)
        if (!rova::d3d11::IsKnownFeatureLevel(levels[i]))
            return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) {
        if (levels[i] <= D3D_FEATURE_LEVEL_11_0) {
            *chosen = levels[i];
            return S_OK;
        }
    }
    return DXGI_ERROR_UNSUPPORTED;
}

} // namespace

HRESULT rova::d3d11::CreateVulkanDevice(D3D_DRIVER_TYPE driverType, UINT,
                                        const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount,
                                        ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                        ID3D11DeviceContext** immediateContext) {
    using namespace rova::d3d11::vulkan;
    if (driverType == D3D_DRIVER_TYPE_UNKNOWN)
        return E_INVALIDARG; // only meaningful with an adapter, and adapters are not passed in
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    HRESULT hr = ChooseLevel(featureLevels, featureLevelCount, &level);
    if (FAILED(hr))
        return hr;
    if (driverType != D3D_DRIVER_TYPE_HARDWARE && driverType != D3D_DRIVER_TYPE_WARP)
        return DXGI_ERROR_UNSUPPORTED; // no reference or software rasterizer module exists here
    std::shared_ptr<Instance> instance = Instance::Create();
    if (!instance)
        return DXGI_ERROR_UNSUPPORTED;
    PhysicalDeviceChoice choice;
    if (!instance->ChoosePhysicalDevice(driverType, &choice))
        return DXGI_ERROR_UNSUPPORTED;
    if (featureLevel)
        *featureLevel = level;
    if (!device && !immediateContext)
        return S_FALSE;
    Device* created = nullptr;
    hr = Device::Create(std::move(instance), choice, level, &created);
    if (FAILED(hr))
        return hr;
    if (immediateContext) {
        created->AddRef(); // the immediate context shares the device's count
        *immediateContext = created->Immediate();
    }
    if (device)
        *device = created;
    else
        created->Release();
    return S_OK;
}
