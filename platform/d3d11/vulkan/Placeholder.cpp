// Placeholder until the Vulkan backend lands.
#include "../Backend.h"
HRESULT rova::d3d11::CreateVulkanDevice(D3D_DRIVER_TYPE, UINT, const D3D_FEATURE_LEVEL*, UINT, ID3D11Device**,
                                        D3D_FEATURE_LEVEL*, ID3D11DeviceContext**) {
    return E_NOTIMPL;
}
