// Layer-side choice of the Direct3D 11 backend. The program never includes this header: it calls
// D3D11CreateDevice, which creates a device of the selected backend. The default is Vulkan; the
// environment variable ROVA_D3D11_BACKEND=null (or a call of SelectBackend) picks the null device,
// which records calls instead of drawing (tests, and measuring CPU cost without a GPU).
#pragma once

#include <d3d11.h>

namespace rova::d3d11 {

enum class Backend { Vulkan, Null };

void SelectBackend(Backend backend);
Backend SelectedBackend();

// True for the feature levels the Direct3D 11 runtime knows (9_1 to 11_1).
bool IsKnownFeatureLevel(D3D_FEATURE_LEVEL level);

// Each backend's device creation, with D3D11CreateDevice's contract for the arguments it is given.
HRESULT CreateVulkanDevice(D3D_DRIVER_TYPE driverType, UINT flags, const D3D_FEATURE_LEVEL* featureLevels,
                           UINT featureLevelCount, ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                           ID3D11DeviceContext** immediateContext);
// True once the Vulkan backend has found no Vulkan driver at all (no instance, or no physical device).
bool VulkanDriverMissing();
HRESULT CreateNullDevice(D3D_DRIVER_TYPE driverType, UINT flags, const D3D_FEATURE_LEVEL* featureLevels,
                         UINT featureLevelCount, ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                         ID3D11DeviceContext** immediateContext);

} // namespace rova::d3d11
