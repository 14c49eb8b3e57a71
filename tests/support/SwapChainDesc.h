// The swap-chain descriptions the program's two DXGI paths use, for the tests of both Direct3D 11
// backends: the DXGI 1.2 one (two buffers, stretch) and the DXGI 1.1 one (one windowed buffer).
#pragma once

#include <dxgi1_2.h>

inline DXGI_SWAP_CHAIN_DESC1 SwapChainDesc1(UINT width, UINT height) {
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = width;
    desc.Height = height;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    return desc;
}

inline DXGI_SWAP_CHAIN_DESC SwapChainDesc(HWND window, UINT width, UINT height) {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {width,
                       height,
                       {60, 1},
                       DXGI_FORMAT_R8G8B8A8_UNORM,
                       DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                       DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    return desc;
}
