// Our layer's reading of a device choice (platform/d3d11/vulkan/DeviceSelector.cpp, plain text), compiled
// into the Windows build of rova-bench, which has no layer, so that the references read
// ROVA_VULKAN_DEVICE as the layer does.
#include "vulkan/DeviceSelector.cpp"
