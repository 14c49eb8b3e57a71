// The Direct3D 11 contract on both backends: every row runs on the null and on the Vulkan device and
// must give the same result, except where a row names one device's own limitation (the code that device
// gives instead). A comment on a row gives the documented rule it checks. Every refusal says why in one
// line: "refused" for what the API forbids, "not supported" for what the device does not do (Map, on the
// per-draw path, says it once per context on the null device and once per text on the Vulkan device).
#include "null/NullFixture.h"
#include "vulkan/Support.h"

#include <Backend.h>

#include <d3dcompiler.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rova::test {
namespace {

constexpr UINT kCb = D3D11_BIND_CONSTANT_BUFFER, kVb = D3D11_BIND_VERTEX_BUFFER,
               kIb = D3D11_BIND_INDEX_BUFFER;
constexpr UINT kSrv = D3D11_BIND_SHADER_RESOURCE, kRt = D3D11_BIND_RENDER_TARGET,
               kDs = D3D11_BIND_DEPTH_STENCIL;
constexpr UINT kUav = 0x80; // D3D11_BIND_UNORDERED_ACCESS
constexpr UINT kWrite = D3D11_CPU_ACCESS_WRITE, kRead = D3D11_CPU_ACCESS_READ;
constexpr HRESULT kAsApi = 0x7fffffff; // the device gives what the API does

// What a row expects: the API's answer, and a device's own limitation where it differs.
struct Expected {
    HRESULT api;
    HRESULT null = kAsApi;
    HRESULT vulkan = kAsApi;
};
Expected Api(HRESULT api) {
    return {api};
}
Expected VulkanLimit(HRESULT vulkan) {
    return {S_OK, kAsApi, vulkan};
}

// One backend's device, with a deferred context and the textures the view rows look at.
struct Side {
    const char* name;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* immediate = nullptr;
    ID3D11DeviceContext* deferred = nullptr;
    ID3D11Texture2D* color = nullptr;
    ID3D11Texture2D* depth = nullptr;
    ID3D11Buffer* buffer = nullptr;
};

D3D11_TEXTURE2D_DESC Texture(DXGI_FORMAT format, UINT bind, D3D11_USAGE usage = D3D11_USAGE_DEFAULT,
                             UINT cpu = 0) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = 64;
    d.Height = 32;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = format;
    d.SampleDesc = {1, 0};
    d.Usage = usage;
    d.BindFlags = bind;
    d.CPUAccessFlags = cpu;
    return d;
}
D3D11_TEXTURE2D_DESC Texture(DXGI_FORMAT format, UINT bind,
                             const std::function<void(D3D11_TEXTURE2D_DESC&)>& edit) {
    D3D11_TEXTURE2D_DESC d = Texture(format, bind);
    edit(d);
    return d;
}

class ContractTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        d3d11::SelectBackend(d3d11::Backend::Null);
        Open(null, D3D_DRIVER_TYPE_HARDWARE);
        d3d11::SelectBackend(d3d11::Backend::Vulkan);
        Open(vulkan, DeviceDriverType());
    }
    void TearDown() override {
        for (Side* side : {&null, &vulkan}) {
            SafeRelease(side->buffer);
            SafeRelease(side->depth);
            SafeRelease(side->color);
            SafeRelease(side->deferred);
            SafeRelease(side->immediate);
            if (side->device) {
                EXPECT_EQ(side->device->Release(), 0u)
                    << "the " << side->name << " device's children outlive it";
            }
        }
        VulkanTest::TearDown();
    }

    void Open(Side& side, D3D_DRIVER_TYPE driver) {
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ASSERT_EQ(D3D11CreateDevice(nullptr, driver, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &side.device,
                                    nullptr, &side.immediate),
                  S_OK)
            << side.name;
        ASSERT_EQ(side.device->CreateDeferredContext(0, &side.deferred), S_OK) << side.name;
        const auto color = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, kRt);
        const auto depth = Texture(DXGI_FORMAT_D24_UNORM_S8_UINT, kDs);
        ASSERT_EQ(side.device->CreateTexture2D(&color, nullptr, &side.color), S_OK) << side.name;
        ASSERT_EQ(side.device->CreateTexture2D(&depth, nullptr, &side.depth), S_OK) << side.name;
        const D3D11_BUFFER_DESC buffer{64, D3D11_USAGE_DEFAULT, kVb, 0, 0, 0};
        ASSERT_EQ(side.device->CreateBuffer(&buffer, nullptr, &side.buffer), S_OK) << side.name;
    }

    // Runs `call` on each side and compares the result with the row's; a refusal must say why on stderr
    // (the Vulkan device says each text once per process, so its line may have been written before).
    void Check(const char* what, const Expected& expected, const std::function<HRESULT(Side&)>& call,
               bool nullSaysEach = true) {
        for (Side* side : {&null, &vulkan}) {
            const HRESULT own = side == &null ? expected.null : expected.vulkan;
            const HRESULT want = own == kAsApi ? expected.api : own;
            ::testing::internal::CaptureStderr();
            const HRESULT got = call(*side);
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(got, want) << what << " on the " << side->name << " device; it said: " << said;
            if (SUCCEEDED(got)) {
                EXPECT_EQ(said, "") << what << " on the " << side->name << " device";
            } else if (got == E_NOTIMPL) {
                EXPECT_TRUE(said.empty() || said.find("not support") != std::string::npos)
                    << what << " on the " << side->name << " device: " << said;
            }
            if (FAILED(got) && side == &null && nullSaysEach) {
                EXPECT_NE(said, "") << what << ": the null device says every refusal";
            }
        }
    }

    Side null{"null"};
    Side vulkan{"Vulkan"};
};

// `object` is read after the creation call has filled it (so it is taken by reference).
template <typename T> HRESULT Made(HRESULT hr, T*& object) {
    if (object)
        object->Release();
    return hr;
}

// Puts a value the shim's enum does not declare into an enum field, as the integer the ABI passes (an
// enum object never holds it as a value: loading it would be undefined).
template <typename Enum> void SetRaw(Enum* field, UINT value) {
    static_assert(sizeof(Enum) == sizeof value);
    std::memcpy(field, &value, sizeof value);
}
constexpr UINT kDeclared = ~0u; // no raw value: the field as written

struct BufferRow {
    const char* what;
    D3D11_BUFFER_DESC desc;
    bool initialData;
    Expected expected;
    UINT rawUsage = kDeclared;
};

TEST_F(ContractTest, Buffers) {
    const BufferRow rows[] = {
        {"default constant buffer", {192, D3D11_USAGE_DEFAULT, kCb, 0, 0, 0}, false, Api(S_OK)},
        {"dynamic constant buffer", {192, D3D11_USAGE_DYNAMIC, kCb, kWrite, 0, 0}, false, Api(S_OK)},
        {"vertex buffer with data", {224, D3D11_USAGE_DEFAULT, kVb, 0, 0, 0}, true, Api(S_OK)},
        {"immutable index buffer", {72, D3D11_USAGE_IMMUTABLE, kIb, 0, 0, 0}, true, Api(S_OK)},
        {"shader-resource buffer", {64, D3D11_USAGE_DEFAULT, kSrv, 0, 0, 0}, false, Api(S_OK)},
        // Staging: allowed; the Vulkan device offers no copies, the only way a staging buffer gets data.
        {"staging buffer", {64, D3D11_USAGE_STAGING, 0, kRead, 0, 0}, false, VulkanLimit(E_NOTIMPL)},
        {"ByteWidth 0", {0, D3D11_USAGE_DEFAULT, kVb, 0, 0, 0}, false, Api(E_INVALIDARG)},
        // A constant buffer's size is a multiple of 16, at most 4096 constants.
        {"constant buffer of 100 bytes", {100, D3D11_USAGE_DEFAULT, kCb, 0, 0, 0}, false, Api(E_INVALIDARG)},
        {"constant buffer over 64 KiB", {65552, D3D11_USAGE_DEFAULT, kCb, 0, 0, 0}, false, Api(E_INVALIDARG)},
        // The constant-buffer bind flag combines with no other.
        {"constant and vertex binding",
         {192, D3D11_USAGE_DEFAULT, kCb | kVb, 0, 0, 0},
         false,
         Api(E_INVALIDARG)},
        // Dynamic: CPU write only; default and immutable: no CPU access; immutable: initial data.
        {"dynamic without CPU write", {192, D3D11_USAGE_DYNAMIC, kCb, 0, 0, 0}, false, Api(E_INVALIDARG)},
        {"dynamic with CPU read",
         {192, D3D11_USAGE_DYNAMIC, kCb, kWrite | kRead, 0, 0},
         false,
         Api(E_INVALIDARG)},
        {"default with CPU write", {192, D3D11_USAGE_DEFAULT, kCb, kWrite, 0, 0}, false, Api(E_INVALIDARG)},
        {"immutable without data", {72, D3D11_USAGE_IMMUTABLE, kIb, 0, 0, 0}, false, Api(E_INVALIDARG)},
        // Staging resources cannot be bound to the pipeline.
        {"staging with a binding", {64, D3D11_USAGE_STAGING, kVb, kRead, 0, 0}, false, Api(E_INVALIDARG)},
        {"staging without CPU access", {64, D3D11_USAGE_STAGING, 0, 0, 0, 0}, false, Api(E_INVALIDARG)},
        // A dynamic resource is never an output of the pipeline.
        {"dynamic unordered-access buffer",
         {64, D3D11_USAGE_DYNAMIC, kUav, kWrite, 0, 0},
         false,
         Api(E_INVALIDARG)},
        {"render-target binding", {64, D3D11_USAGE_DEFAULT, kRt, 0, 0, 0}, false, Api(E_INVALIDARG)},
        {"unknown usage", {64, D3D11_USAGE_DEFAULT, kVb, 0, 0, 0}, false, Api(E_INVALIDARG), 7},
        {"unknown CPU access flag",
         {64, D3D11_USAGE_DYNAMIC, kVb, kWrite | 0x40000, 0, 0},
         false,
         Api(E_INVALIDARG)},
    };
    const std::vector<unsigned char> bytes(256, 0x5a);
    for (const BufferRow& row : rows) {
        Check(row.what, row.expected, [&](Side& side) {
            const D3D11_SUBRESOURCE_DATA initial{bytes.data(), 0, 0};
            D3D11_BUFFER_DESC desc = row.desc;
            if (row.rawUsage != kDeclared)
                SetRaw(&desc.Usage, row.rawUsage);
            ID3D11Buffer* buffer = nullptr;
            return Made(side.device->CreateBuffer(&desc, row.initialData ? &initial : nullptr, &buffer),
                        buffer);
        });
    }
    const D3D11_BUFFER_DESC ok{192, D3D11_USAGE_DEFAULT, kCb, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA empty{nullptr, 0, 0};
    Check("no description", Api(E_INVALIDARG),
          [&](Side& side) { return side.device->CreateBuffer(nullptr, nullptr, nullptr); });
    Check("initial data without memory", Api(E_INVALIDARG),
          [&](Side& side) { return side.device->CreateBuffer(&ok, &empty, nullptr); });
    Check("validation only", Api(S_FALSE),
          [&](Side& side) { return side.device->CreateBuffer(&ok, nullptr, nullptr); });
}

struct TextureRow {
    const char* what;
    D3D11_TEXTURE2D_DESC desc;
    bool initialData;
    Expected expected;
};

TEST_F(ContractTest, Textures) {
    constexpr DXGI_FORMAT kRgba = DXGI_FORMAT_R8G8B8A8_UNORM, kD24 = DXGI_FORMAT_D24_UNORM_S8_UINT;
    const TextureRow rows[] = {
        {"render target", Texture(kRgba, kRt), false, Api(S_OK)},
        {"render target and shader resource", Texture(kRgba, kRt | kSrv), false, Api(S_OK)},
        {"D24S8 depth buffer", Texture(kD24, kDs), false, Api(S_OK)},
        {"D32 depth buffer", Texture(DXGI_FORMAT_D32_FLOAT, kDs), false, Api(S_OK)},
        // Width and height: 1 to 16384 at feature level 11.
        {"width 0", Texture(kRgba, kRt, [](auto& d) { d.Width = 0; }), false, Api(E_INVALIDARG)},
        {"width 16384", Texture(kRgba, kRt, [](auto& d) { d.Width = 16384; }), false, Api(S_OK)},
        {"width 16385", Texture(kRgba, kRt, [](auto& d) { d.Width = 16385; }), false, Api(E_INVALIDARG)},
        // ArraySize: 1 to 2048.
        {"array size 0", Texture(kRgba, kRt, [](auto& d) { d.ArraySize = 0; }), false, Api(E_INVALIDARG)},
        {"array size 2049", Texture(kRgba, kRt, [](auto& d) { d.ArraySize = 2049; }), false,
         Api(E_INVALIDARG)},
        {"array of 2", Texture(kRgba, kRt, [](auto& d) { d.ArraySize = 2; }), false, VulkanLimit(E_NOTIMPL)},
        // MipLevels: 0 for the full chain (7 levels at 64 x 32).
        {"full mip chain", Texture(kRgba, kRt, [](auto& d) { d.MipLevels = 0; }), false,
         VulkanLimit(E_NOTIMPL)},
        {"7 mip levels", Texture(kRgba, kRt, [](auto& d) { d.MipLevels = 7; }), false,
         VulkanLimit(E_NOTIMPL)},
        {"8 mip levels", Texture(kRgba, kRt, [](auto& d) { d.MipLevels = 8; }), false, Api(E_INVALIDARG)},
        {"sample count 0",
         Texture(kRgba, kRt,
                 [](auto& d) {
                     d.SampleDesc = {0, 0};
                 }),
         false, Api(E_INVALIDARG)},
        {"quality 1 of one sample",
         Texture(kRgba, kRt,
                 [](auto& d) {
                     d.SampleDesc = {1, 1};
                 }),
         false, Api(E_INVALIDARG)},
        // Neither device multisamples: no quality level exists, so any Quality is out of range.
        {"4 samples",
         Texture(kRgba, kRt,
                 [](auto& d) {
                     d.SampleDesc = {4, 0};
                 }),
         false, Api(E_INVALIDARG)},
        // MipLevels is 1 for a multisampled texture.
        {"4 samples, 2 mips",
         Texture(kRgba, kRt,
                 [](auto& d) {
                     d.SampleDesc = {4, 0};
                     d.MipLevels = 2;
                 }),
         false, Api(E_INVALIDARG)},
        {"no format", Texture(DXGI_FORMAT_UNKNOWN, kRt), false, Api(E_INVALIDARG)},
        {"depth binding on colour", Texture(kRgba, kDs), false, Api(E_INVALIDARG)},
        {"render target on depth", Texture(kD24, kRt), false, Api(E_INVALIDARG)},
        {"shader resource on D24S8", Texture(kD24, kDs | kSrv), false, Api(E_INVALIDARG)},
        {"vertex-buffer binding", Texture(kRgba, kVb), false, Api(E_INVALIDARG)},
        {"R16_UINT render target", Texture(DXGI_FORMAT_R16_UINT, kRt), false, VulkanLimit(E_NOTIMPL)},
        // Formats neither device offers (R32G32B32 renders nowhere for sure; D16 is not named here).
        {"R32G32B32 render target", Texture(DXGI_FORMAT_R32G32B32_FLOAT, kRt), false, Api(E_NOTIMPL)},
        {"D16 depth buffer", Texture(static_cast<DXGI_FORMAT>(55), kDs), false, Api(E_NOTIMPL)},
        // Dynamic: CPU write, an input only, one subresource.
        {"dynamic shader resource", Texture(kRgba, kSrv, D3D11_USAGE_DYNAMIC, kWrite), false,
         VulkanLimit(E_NOTIMPL)},
        {"dynamic render target", Texture(kRgba, kRt, D3D11_USAGE_DYNAMIC, kWrite), false, Api(E_INVALIDARG)},
        {"dynamic with 2 mips",
         [] {
             auto d = Texture(kRgba, kSrv, D3D11_USAGE_DYNAMIC, kWrite);
             d.MipLevels = 2;
             return d;
         }(),
         false, Api(E_INVALIDARG)},
        // Staging: no bindings, and never a depth-stencil format.
        {"staging colour", Texture(kRgba, 0, D3D11_USAGE_STAGING, kRead), false, VulkanLimit(E_NOTIMPL)},
        {"staging depth", Texture(kD24, 0, D3D11_USAGE_STAGING, kRead), false, Api(E_INVALIDARG)},
        {"immutable with data", Texture(kRgba, kSrv, D3D11_USAGE_IMMUTABLE), true, VulkanLimit(E_NOTIMPL)},
        {"immutable without data", Texture(kRgba, kSrv, D3D11_USAGE_IMMUTABLE), false, Api(E_INVALIDARG)},
        {"render target with initial data", Texture(kRgba, kRt), true, VulkanLimit(E_NOTIMPL)},
    };
    const std::vector<unsigned char> texels(64 * 32 * 4, 0x80);
    for (const TextureRow& row : rows) {
        Check(row.what, row.expected, [&](Side& side) {
            const D3D11_SUBRESOURCE_DATA initial{texels.data(), 64 * 4, 0};
            ID3D11Texture2D* texture = nullptr;
            return Made(
                side.device->CreateTexture2D(&row.desc, row.initialData ? &initial : nullptr, &texture),
                texture);
        });
    }
    Check("no description", Api(E_INVALIDARG),
          [&](Side& side) { return side.device->CreateTexture2D(nullptr, nullptr, nullptr); });
}

TEST_F(ContractTest, Views) {
    auto rtv = [](DXGI_FORMAT format, UINT dimension, UINT mip, UINT first = 0, UINT slices = 0) {
        D3D11_RENDER_TARGET_VIEW_DESC d{};
        d.Format = format;
        d.ViewDimension = static_cast<D3D11_RTV_DIMENSION>(dimension); // 0 to 7: all in range
        d.Texture2DArray = {mip, first, slices};
        return d;
    };
    constexpr UINT kRtv2D = 4, kRtvArray = 5, kRtvMs = 6;
    const struct {
        const char* what;
        D3D11_RENDER_TARGET_VIEW_DESC desc;
        Expected expected;
    } rtvRows[] = {
        {"RTV of the texture's format", rtv(DXGI_FORMAT_R8G8B8A8_UNORM, kRtv2D, 0), Api(S_OK)},
        {"RTV of format UNKNOWN", rtv(DXGI_FORMAT_UNKNOWN, kRtv2D, 0), Api(S_OK)},
        // A fully typed resource is viewed in its own format.
        {"RTV of another format", rtv(DXGI_FORMAT_B8G8R8A8_UNORM, kRtv2D, 0), Api(E_INVALIDARG)},
        // MipSlice: 0 to MipLevels - 1.
        {"RTV of mip 1", rtv(DXGI_FORMAT_UNKNOWN, kRtv2D, 1), Api(E_INVALIDARG)},
        {"RTV of a 1D dimension", rtv(DXGI_FORMAT_UNKNOWN, 2, 0), Api(E_INVALIDARG)},
        {"RTV as an array of one", rtv(DXGI_FORMAT_UNKNOWN, kRtvArray, 0, 0, 1), VulkanLimit(E_NOTIMPL)},
        {"RTV as an array of two", rtv(DXGI_FORMAT_UNKNOWN, kRtvArray, 0, 0, 2), Api(E_INVALIDARG)},
        {"multisampled RTV", rtv(DXGI_FORMAT_UNKNOWN, kRtvMs, 0), Api(E_INVALIDARG)},
    };
    for (const auto& row : rtvRows)
        Check(row.what, row.expected, [&](Side& side) {
            ID3D11RenderTargetView* view = nullptr;
            return Made(side.device->CreateRenderTargetView(side.color, &row.desc, &view), view);
        });
    Check("RTV without a description", Api(S_OK), [](Side& side) {
        ID3D11RenderTargetView* view = nullptr;
        return Made(side.device->CreateRenderTargetView(side.color, nullptr, &view), view);
    });
    Check("RTV of a depth texture", Api(E_INVALIDARG), [](Side& side) {
        ID3D11RenderTargetView* view = nullptr;
        return Made(side.device->CreateRenderTargetView(side.depth, nullptr, &view), view);
    });
    Check("RTV of a buffer", Api(E_INVALIDARG), [](Side& side) {
        ID3D11RenderTargetView* view = nullptr;
        return Made(side.device->CreateRenderTargetView(side.buffer, nullptr, &view), view);
    });

    auto dsv = [](DXGI_FORMAT format, UINT flags) {
        D3D11_DEPTH_STENCIL_VIEW_DESC d{};
        d.Format = format;
        d.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        d.Flags = flags;
        return d;
    };
    const struct {
        const char* what;
        D3D11_DEPTH_STENCIL_VIEW_DESC desc;
        Expected expected;
    } dsvRows[] = {
        {"DSV", dsv(DXGI_FORMAT_D24_UNORM_S8_UINT, 0), Api(S_OK)},
        // Flags: D3D11_DSV_READ_ONLY_DEPTH and _STENCIL only.
        {"read-only DSV", dsv(DXGI_FORMAT_UNKNOWN, 1), VulkanLimit(E_NOTIMPL)},
        {"DSV with an unknown flag", dsv(DXGI_FORMAT_UNKNOWN, 4), Api(E_INVALIDARG)},
        {"DSV of another format", dsv(DXGI_FORMAT_D32_FLOAT, 0), Api(E_INVALIDARG)},
    };
    for (const auto& row : dsvRows)
        Check(row.what, row.expected, [&](Side& side) {
            ID3D11DepthStencilView* view = nullptr;
            return Made(side.device->CreateDepthStencilView(side.depth, &row.desc, &view), view);
        });
    Check("DSV of a colour texture", Api(E_INVALIDARG), [](Side& side) {
        ID3D11DepthStencilView* view = nullptr;
        return Made(side.device->CreateDepthStencilView(side.color, nullptr, &view), view);
    });
}

struct MapRow {
    const char* what;
    D3D11_BUFFER_DESC buffer;
    D3D11_MAP type;
    UINT subresource, flags;
    bool deferred;
    Expected expected;
};

TEST_F(ContractTest, Map) {
    constexpr UINT kDoNotWait = 0x100000; // D3D11_MAP_FLAG_DO_NOT_WAIT
    const D3D11_BUFFER_DESC dynamicCb{192, D3D11_USAGE_DYNAMIC, kCb, kWrite, 0, 0};
    const D3D11_BUFFER_DESC defaultCb{192, D3D11_USAGE_DEFAULT, kCb, 0, 0, 0};
    const D3D11_BUFFER_DESC dynamicVb{224, D3D11_USAGE_DYNAMIC, kVb, kWrite, 0, 0};
    const auto discard = D3D11_MAP_WRITE_DISCARD, noOverwrite = D3D11_MAP_WRITE_NO_OVERWRITE;
    const MapRow rows[] = {
        {"discard, dynamic", dynamicCb, discard, 0, 0, false, Api(S_OK)},
        {"discard, dynamic, deferred", dynamicCb, discard, 0, 0, true, Api(S_OK)},
        // WRITE_DISCARD: write access and dynamic usage.
        {"discard, default", defaultCb, discard, 0, 0, false, Api(E_INVALIDARG)},
        {"discard, default, deferred", defaultCb, discard, 0, 0, true, Api(E_INVALIDARG)},
        // WRITE_NO_OVERWRITE: vertex and index buffers (constant buffers only with the 11.1 options).
        {"no-overwrite, dynamic vertex buffer", dynamicVb, noOverwrite, 0, 0, false, VulkanLimit(E_NOTIMPL)},
        {"no-overwrite, deferred", dynamicVb, noOverwrite, 0, 0, true, VulkanLimit(E_NOTIMPL)},
        {"no-overwrite, constant buffer", dynamicCb, noOverwrite, 0, 0, false, Api(E_INVALIDARG)},
        // A dynamic resource is written by WRITE_DISCARD and WRITE_NO_OVERWRITE; READ needs CPU read access.
        {"write, dynamic", dynamicCb, D3D11_MAP_WRITE, 0, 0, false, Api(E_INVALIDARG)},
        {"read, dynamic", dynamicCb, D3D11_MAP_READ, 0, 0, false, Api(E_INVALIDARG)},
        // A deferred context maps for WRITE_DISCARD or WRITE_NO_OVERWRITE only.
        {"read, deferred", dynamicCb, D3D11_MAP_READ, 0, 0, true, Api(E_INVALIDARG)},
        // D3D11_MAP_FLAG_DO_NOT_WAIT cannot go with WRITE_DISCARD or WRITE_NO_OVERWRITE.
        {"discard, do not wait", dynamicCb, discard, 0, kDoNotWait, false, Api(E_INVALIDARG)},
        {"unknown map flag", dynamicCb, discard, 0, 1, false, Api(E_INVALIDARG)},
        {"subresource 1", dynamicCb, discard, 1, 0, false, Api(E_INVALIDARG)},
        {"unknown map type", dynamicCb, static_cast<D3D11_MAP>(6), 0, 0, false, Api(E_INVALIDARG)},
    };
    for (const MapRow& row : rows) {
        Check(
            row.what, row.expected,
            [&](Side& side) {
                ID3D11Buffer* buffer = nullptr;
                EXPECT_EQ(side.device->CreateBuffer(&row.buffer, nullptr, &buffer), S_OK) << row.what;
                ID3D11DeviceContext* on = row.deferred ? side.deferred : side.immediate;
                D3D11_MAPPED_SUBRESOURCE mapped{reinterpret_cast<void*>(1), 7, 7};
                const HRESULT hr = on->Map(buffer, row.subresource, row.type, row.flags, &mapped);
                EXPECT_EQ(mapped.pData != nullptr, SUCCEEDED(hr))
                    << row.what << " on the " << side.name << " device";
                if (SUCCEEDED(hr))
                    on->Unmap(buffer, row.subresource);
                return Made(hr, buffer);
            },
            false);
    }
    Check(
        "no D3D11_MAPPED_SUBRESOURCE", Api(E_INVALIDARG),
        [&](Side& side) {
            ID3D11Buffer* buffer = nullptr;
            EXPECT_EQ(side.device->CreateBuffer(&dynamicCb, nullptr, &buffer), S_OK);
            return Made(side.immediate->Map(buffer, 0, discard, 0, nullptr), buffer);
        },
        false);
    Check(
        "map of a default texture", Api(E_INVALIDARG),
        [&](Side& side) {
            D3D11_MAPPED_SUBRESOURCE mapped{};
            return side.immediate->Map(side.color, 0, discard, 0, &mapped);
        },
        false);
}

// The program's shader file, and a pixel shader that samples a texture.
constexpr const char* kSampling =
    "Texture2D Picture : register(t0);\nSamplerState Filter : register(s0);\n"
    "float4 PS(float4 position : SV_POSITION, float4 color : COLOR0) : SV_Target\n"
    "{\n    return color * Picture.Sample(Filter, color.xy);\n}\n";

// The module with every OpDecorate `decoration` of value `from` set to `to`: bytecode no compiler here
// makes (the compiler refuses SV_Target8 and b14), as another compiler's could be.
std::vector<unsigned char> Redecorated(std::vector<unsigned char> code, std::uint32_t decoration,
                                       std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> words(code.size() / 4);
    std::memcpy(words.data(), code.data(), words.size() * 4);
    for (std::size_t at = 5; at < words.size() && (words[at] >> 16) != 0; at += words[at] >> 16)
        if ((words[at] & 0xffffu) == 71 && (words[at] >> 16) == 4 && words[at + 2] == decoration &&
            words[at + 3] == from)
            words[at + 3] = to;
    std::memcpy(code.data(), words.data(), words.size() * 4);
    return code;
}

TEST_F(ContractTest, ShadersAndInputLayouts) {
    const std::vector<unsigned char> vs = testing::CompileSource(testing::kCubeShader, "VS", "vs_4_0");
    const std::vector<unsigned char> ps = testing::CompileSource(testing::kCubeShader, "PS", "ps_4_0");
    const std::vector<unsigned char> sampling = testing::CompileSource(kSampling, "PS", "ps_4_0");
    const std::vector<unsigned char> junk(64, 0x5a);
    ASSERT_FALSE(vs.empty() || ps.empty() || sampling.empty());
    int standIn = 0;
    auto* linkage = reinterpret_cast<ID3D11ClassLinkage*>(&standIn); // never used: linkage is refused
    auto vertex = [](const std::vector<unsigned char>& code, ID3D11ClassLinkage* with = nullptr) {
        return [&code, with](Side& side) {
            ID3D11VertexShader* shader = nullptr;
            return Made(side.device->CreateVertexShader(code.data(), code.size(), with, &shader), shader);
        };
    };
    auto pixel = [](const std::vector<unsigned char>& code, ID3D11ClassLinkage* with = nullptr) {
        return [&code, with](Side& side) {
            ID3D11PixelShader* shader = nullptr;
            return Made(side.device->CreatePixelShader(code.data(), code.size(), with, &shader), shader);
        };
    };
    Check("vertex shader", Api(S_OK), vertex(vs));
    Check("pixel shader", Api(S_OK), pixel(ps));
    Check("pixel bytecode as a vertex shader", Api(E_INVALIDARG), vertex(ps));
    Check("bytecode that is no module", Api(E_INVALIDARG), pixel(junk));
    Check("class linkage", Api(E_NOTIMPL), vertex(vs, linkage));
    Check("class linkage with bad bytecode", Api(E_INVALIDARG), pixel(junk, linkage));
    Check("pixel shader sampling a texture", VulkanLimit(E_NOTIMPL), pixel(sampling));
    // Direct3D 11 has 14 constant-buffer slots and 8 render targets; a vertex shader that writes no
    // position is the API's (for stream output), but nothing it draws could be rasterized here.
    std::string target7 = testing::kCubeShader;
    target7.replace(target7.find(": SV_Target"), 11, ": SV_Target7");
    const std::vector<unsigned char> ps7 = testing::CompileSource(target7.c_str(), "PS", "ps_4_0");
    const std::vector<unsigned char> ps8 = Redecorated(ps7, 30, 7, 8);  // Location
    const std::vector<unsigned char> vs14 = Redecorated(vs, 33, 0, 14); // Binding
    const std::vector<unsigned char> vs13 = Redecorated(vs, 33, 0, 13);
    std::string unplaced = testing::kCubeShader;
    unplaced.replace(unplaced.find("SV_POSITION"), 11, "TEXCOORD7");
    const std::vector<unsigned char> noPosition = testing::CompileSource(unplaced.c_str(), "VS", "vs_4_0");
    ASSERT_FALSE(ps7.empty() || noPosition.empty());
    Check("pixel shader writing SV_Target7", Api(S_OK), pixel(ps7));
    Check("pixel shader writing SV_Target8", Api(E_INVALIDARG), pixel(ps8));
    Check("constant buffer b13", Api(S_OK), vertex(vs13));
    Check("constant buffer b14", Api(E_INVALIDARG), vertex(vs14));
    Check("vertex shader writing no SV_Position", VulkanLimit(E_NOTIMPL), vertex(noPosition));

    using Elements = std::vector<D3D11_INPUT_ELEMENT_DESC>;
    const D3D11_INPUT_ELEMENT_DESC position{
        "POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    auto color = [](DXGI_FORMAT format, UINT slot = 0, UINT slotClass = 0, UINT stepRate = 0) {
        return D3D11_INPUT_ELEMENT_DESC{
            "COLOR", 0, format, slot, 12, static_cast<D3D11_INPUT_CLASSIFICATION>(slotClass), stepRate};
    };
    const auto rgba = DXGI_FORMAT_R32G32B32A32_FLOAT;
    const struct {
        const char* what;
        Elements elements;
        Expected expected;
    } rows[] = {
        {"the program's layout", {position, color(rgba)}, Api(S_OK)},
        {"an extra element",
         {position, color(rgba), {"NORMAL", 0, rgba, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0}},
         Api(S_OK)},
        {"COLOR missing", {position}, Api(E_INVALIDARG)},
        {"a repeated semantic", {position, color(rgba), color(rgba)}, Api(E_INVALIDARG)},
        {"a depth format", {position, color(DXGI_FORMAT_D24_UNORM_S8_UINT)}, Api(E_INVALIDARG)},
        // Input slots: 0 to D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT - 1 (32).
        {"input slot 32", {position, color(rgba, 32)}, Api(E_INVALIDARG)},
        {"input slot 16", {position, color(rgba, 16)}, VulkanLimit(E_NOTIMPL)},
        // InstanceDataStepRate is 0 for per-vertex data.
        {"a step rate on per-vertex data", {position, color(rgba, 0, 0, 1)}, Api(E_INVALIDARG)},
        {"instances stepped by 2", {position, color(rgba, 1, 1, 2)}, VulkanLimit(E_NOTIMPL)},
        // A data type that differs from the signature's is only a warning: the data is reinterpreted.
        {"an integer format for a float input",
         {position, color(DXGI_FORMAT_R16_UINT)},
         VulkanLimit(E_NOTIMPL)},
        {"R16G16_FLOAT, a format not named here",
         {position, color(static_cast<DXGI_FORMAT>(34))},
         VulkanLimit(E_NOTIMPL)},
        {"33 elements", Elements(33, position), Api(E_INVALIDARG)},
    };
    for (const auto& row : rows)
        Check(row.what, row.expected, [&](Side& side) {
            ID3D11InputLayout* layout = nullptr;
            return Made(side.device->CreateInputLayout(row.elements.data(),
                                                       static_cast<UINT>(row.elements.size()), vs.data(),
                                                       vs.size(), &layout),
                        layout);
        });
    const Elements program{position, color(rgba)};
    Elements unknownClass = program;
    SetRaw(&unknownClass[1].InputSlotClass, 7);
    Check("an unknown input class", Api(E_INVALIDARG), [&](Side& side) {
        ID3D11InputLayout* layout = nullptr;
        return Made(side.device->CreateInputLayout(unknownClass.data(), 2, vs.data(), vs.size(), &layout),
                    layout);
    });
    Check("pixel-shader bytecode", Api(E_INVALIDARG), [&](Side& side) {
        ID3D11InputLayout* layout = nullptr;
        return Made(side.device->CreateInputLayout(program.data(), 2, ps.data(), ps.size(), &layout), layout);
    });
    Check("elements missing", Api(E_INVALIDARG), [&](Side& side) {
        ID3D11InputLayout* layout = nullptr;
        return Made(side.device->CreateInputLayout(nullptr, 2, vs.data(), vs.size(), &layout), layout);
    });
}

// --- queries ------------------------------------------------------------------------------------------

D3D11_QUERY_DESC QueryDesc(UINT type, UINT flags = 0) {
    D3D11_QUERY_DESC d{};
    SetRaw(&d.Query, type);
    d.MiscFlags = flags;
    return d;
}
constexpr UINT kEvent = D3D11_QUERY_EVENT, kTimestamp = D3D11_QUERY_TIMESTAMP,
               kDisjoint = D3D11_QUERY_TIMESTAMP_DISJOINT;
constexpr UINT kOcclusion = 1, kOcclusionPredicate = 5, kPredicateHint = 0x1;
constexpr UINT kDoNotFlush = D3D11_ASYNC_GETDATA_DONOTFLUSH;

TEST_F(ContractTest, CreateQuery) {
    const struct {
        const char* what;
        D3D11_QUERY_DESC desc;
        Expected expected;
    } rows[] = {
        {"event", QueryDesc(kEvent), Api(S_OK)},
        {"timestamp", QueryDesc(kTimestamp), Api(S_OK)},
        {"timestamp disjoint", QueryDesc(kDisjoint), Api(S_OK)},
        {"occlusion", QueryDesc(kOcclusion), Api(E_NOTIMPL)},
        {"occlusion predicate with its hint", QueryDesc(kOcclusionPredicate, kPredicateHint), Api(E_NOTIMPL)},
        // D3D11_QUERY ends at SO_OVERFLOW_PREDICATE_STREAM3 (15).
        {"query type 16", QueryDesc(16), Api(E_INVALIDARG)},
        // D3D11_QUERY_MISC_PREDICATEHINT is the one flag, and a predicate's.
        {"the predicate hint on a timestamp", QueryDesc(kTimestamp, kPredicateHint), Api(E_INVALIDARG)},
        {"an unknown query flag", QueryDesc(kTimestamp, 0x2), Api(E_INVALIDARG)},
    };
    for (const auto& row : rows)
        Check(row.what, row.expected, [&](Side& side) {
            ID3D11Query* query = nullptr;
            return Made(side.device->CreateQuery(&row.desc, &query), query);
        });
    Check("no description", Api(E_INVALIDARG),
          [](Side& side) { return side.device->CreateQuery(nullptr, nullptr); });
    const D3D11_QUERY_DESC timestamp = QueryDesc(kTimestamp);
    Check("validation only", Api(S_FALSE),
          [&](Side& side) { return side.device->CreateQuery(&timestamp, nullptr); });
    for (Side* side : {&null, &vulkan}) {
        for (const auto& [type, size] :
             {std::pair{kEvent, sizeof(BOOL)}, std::pair{kTimestamp, sizeof(UINT64)},
              std::pair{kDisjoint, sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT)}}) {
            const D3D11_QUERY_DESC desc = QueryDesc(type);
            ID3D11Query* query = nullptr;
            ASSERT_EQ(side->device->CreateQuery(&desc, &query), S_OK) << side->name;
            EXPECT_EQ(query->GetDataSize(), size) << side->name << ", query type " << type;
            D3D11_QUERY_DESC back{};
            query->GetDesc(&back);
            EXPECT_EQ(std::memcmp(&back, &desc, sizeof desc), 0) << side->name;
            query->Release();
        }
    }
}

// Begin and End as the immediate context takes them: a row's steps ('B' Begin, 'E' End), then whether
// GetData answers (S_OK on the null device, which answers at once; S_FALSE on the Vulkan device, whose
// frame has not been submitted) or refuses the query as not ended. Each misused step says why.
TEST_F(ContractTest, BeginAndEnd) {
    constexpr HRESULT kAnswers = S_OK, kNotEnded = DXGI_ERROR_INVALID_CALL;
    const struct {
        const char* what;
        UINT type;
        const char* steps;
        bool misused;
        HRESULT getData;
    } rows[] = {
        {"a timestamp ended", kTimestamp, "E", false, kAnswers},
        {"a timestamp never ended", kTimestamp, "", false, kNotEnded},
        // Begin is not valid for timestamps and events: refused, and the query stays as it was.
        {"a timestamp begun", kTimestamp, "B", true, kNotEnded},
        {"a timestamp begun, then ended", kTimestamp, "BE", true, kAnswers},
        {"a timestamp ended, then begun", kTimestamp, "EB", true, kAnswers},
        {"an event ended", kEvent, "E", false, kAnswers},
        {"an event begun", kEvent, "B", true, kNotEnded},
        {"a disjoint bracket", kDisjoint, "BE", false, kAnswers},
        {"a disjoint query never begun", kDisjoint, "", false, kNotEnded},
        {"a disjoint query begun, not ended", kDisjoint, "B", false, kNotEnded},
        // A bracket begun twice, or ended without Begin, is refused and answers nothing until begun again.
        {"a disjoint query ended without Begin", kDisjoint, "E", true, kNotEnded},
        {"a disjoint query begun twice", kDisjoint, "BBE", true, kNotEnded},
        {"a disjoint query ended twice", kDisjoint, "BEE", true, kNotEnded},
        {"a new bracket after a misused one", kDisjoint, "BBEBE", true, kAnswers},
    };
    for (const auto& row : rows) {
        for (Side* side : {&null, &vulkan}) {
            const D3D11_QUERY_DESC desc = QueryDesc(row.type);
            ID3D11Query* query = nullptr;
            ASSERT_EQ(side->device->CreateQuery(&desc, &query), S_OK);
            ::testing::internal::CaptureStderr();
            for (const char* step = row.steps; *step; ++step)
                *step == 'B' ? side->immediate->Begin(query) : side->immediate->End(query);
            const std::string said = ::testing::internal::GetCapturedStderr();
            const HRESULT want = row.getData == kAnswers && side == &vulkan ? S_FALSE : row.getData;
            EXPECT_EQ(side->immediate->GetData(query, nullptr, 0, kDoNotFlush), want)
                << row.what << " on the " << side->name << " device";
            if (side == &null) {
                EXPECT_EQ(said.find("refused") != std::string::npos, row.misused) << row.what << ": " << said;
            } else if (!row.misused) {
                EXPECT_EQ(said, "") << row.what;
            }
            query->Release();
        }
    }
}

// GetData's arguments, on an ended timestamp (DataSize 0 asks only whether the data is there).
TEST_F(ContractTest, GetData) {
    UINT64 word[2] = {};
    const struct {
        const char* what;
        UINT type;
        bool withData;
        UINT size, flags;
        bool deferred;
        HRESULT expected; // on an answering query: S_OK here means "answers" (S_FALSE on the Vulkan device)
    } rows[] = {
        {"status only", kTimestamp, false, 0, kDoNotFlush, false, S_OK},
        {"the timestamp", kTimestamp, true, 8, kDoNotFlush, false, S_OK},
        // DataSize: 0 or GetDataSize().
        {"DataSize 4 for a timestamp", kTimestamp, true, 4, kDoNotFlush, false, E_INVALIDARG},
        {"DataSize 16 for a timestamp", kTimestamp, true, 16, kDoNotFlush, false, E_INVALIDARG},
        {"DataSize 8 for a disjoint query", kDisjoint, true, 8, kDoNotFlush, false, E_INVALIDARG},
        {"DataSize 8 without memory", kTimestamp, false, 8, kDoNotFlush, false, E_INVALIDARG},
        {"an unknown flag", kTimestamp, true, 8, 0x2, false, E_INVALIDARG},
        // GetData on a deferred context is invalid.
        {"on a deferred context", kTimestamp, true, 8, kDoNotFlush, true, DXGI_ERROR_INVALID_CALL},
    };
    for (const auto& row : rows) {
        Check(row.what, Expected{row.expected, kAsApi, row.expected == S_OK ? S_FALSE : kAsApi},
              [&](Side& side) {
                  const D3D11_QUERY_DESC desc = QueryDesc(row.type);
                  ID3D11Query* query = nullptr;
                  EXPECT_EQ(side.device->CreateQuery(&desc, &query), S_OK);
                  if (row.type == kDisjoint)
                      side.immediate->Begin(query);
                  side.immediate->End(query);
                  ID3D11DeviceContext* on = row.deferred ? side.deferred : side.immediate;
                  return Made(on->GetData(query, row.withData ? word : nullptr, row.size, row.flags), query);
              });
    }
    Check("no query", Api(E_INVALIDARG),
          [](Side& side) { return side.immediate->GetData(nullptr, nullptr, 0, 0); });
}

// On a deferred context only an End of a timestamp or an event is recorded; Begin of them is refused as
// on the immediate context, and the query is not ended until the list is executed.
TEST_F(ContractTest, QueriesOnDeferredContexts) {
    for (Side* side : {&null, &vulkan}) {
        const D3D11_QUERY_DESC desc = QueryDesc(kTimestamp);
        ID3D11Query* query = nullptr;
        ASSERT_EQ(side->device->CreateQuery(&desc, &query), S_OK);
        ::testing::internal::CaptureStderr();
        side->deferred->Begin(query);
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (side == &null) {
            EXPECT_NE(said.find("refused: Begin of a query that takes only End"), std::string::npos) << said;
        }
        side->deferred->End(query);
        EXPECT_EQ(side->immediate->GetData(query, nullptr, 0, kDoNotFlush), DXGI_ERROR_INVALID_CALL)
            << side->name << ": ended only in a list not yet executed";
        ID3D11CommandList* list = nullptr;
        ASSERT_EQ(side->deferred->FinishCommandList(FALSE, &list), S_OK);
        side->immediate->ExecuteCommandList(list, FALSE);
        EXPECT_EQ(side->immediate->GetData(query, nullptr, 0, kDoNotFlush), side == &null ? S_OK : S_FALSE)
            << side->name;
        list->Release();
        query->Release();
    }
}

} // namespace
} // namespace rova::test
