// The null device: device creation as D3D11CreateDevice documents it, COM rules, and the checks of
// every creation call with what the creation log keeps.
#include "NullFixture.h"

#include <cstring>

namespace {

using namespace rova::testing;
using rova::d3d11::null::CreationKind;
using rova::d3d11::null::GetCreations;

// Checks the null device from creation to release: which driver types, feature levels and
// arguments D3D11CreateDevice accepts, how references are counted between device, contexts and
// children, and what the creation calls return and log. Create selects the null backend, makes one
// device, checks that the outputs agree with the result and releases both again, so its callers
// look at just the result and the level. The later tests work on the device and context of the
// fixture. Refused creations are logged as well, so indexes into the log follow the order of
// calls, failures included.
HRESULT Create(D3D_DRIVER_TYPE type, const std::vector<D3D_FEATURE_LEVEL>& levels, D3D_FEATURE_LEVEL* level) {
    rova::d3d11::SelectBackend(rova::d3d11::Backend::Null);
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    // An empty vector is passed as a null pointer with count 0, which asks for the default levels.
    // A non-null pointer with count 0 is a different case and is refused, as
    // ArgumentChecksAndFeatureProbe shows.
    HRESULT hr =
        D3D11CreateDevice(nullptr, type, nullptr, 0, levels.empty() ? nullptr : levels.data(),
                          static_cast<UINT>(levels.size()), D3D11_SDK_VERSION, &device, level, &context);
    // Holds for failures too: a refused creation must leave both outputs null, and a successful
    // one must fill both.
    EXPECT_EQ(SUCCEEDED(hr), device != nullptr);
    EXPECT_EQ(SUCCEEDED(hr), context != nullptr);
    // The context goes first because it holds a reference on the device; otherwise the device's
    // Release below would not return 0.
    if (context)
        context->Release();
    if (device) {
        // Zero proves that creation left no hidden reference behind.
        EXPECT_EQ(device->Release(), 0u);
    }
    return hr;
}

TEST(NullDeviceCreation, DriverTypesAndFeatureLevels) {
    using L = D3D_FEATURE_LEVEL;
    // Listed from highest to lowest: the accepted rows return the first entry of their list.
    const std::vector<L> all = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                D3D_FEATURE_LEVEL_10_0};
    struct Case {
        D3D_DRIVER_TYPE type;
        std::vector<L> levels;
        HRESULT expected;
        // The level expected in the output afterwards. Refused rows expect L{}, the value the loop
        // starts from, so a failed creation must not report a level. The row without a list gets
        // 11_0 although 11_1 is available when asked for by name, and one unaccepted level fails
        // the whole list even behind a valid 11_0.
        L level;
    } cases[] = {
        {D3D_DRIVER_TYPE_HARDWARE, all, S_OK, D3D_FEATURE_LEVEL_11_1},
        {D3D_DRIVER_TYPE_WARP, all, S_OK, D3D_FEATURE_LEVEL_11_1},
        {D3D_DRIVER_TYPE_REFERENCE, all, DXGI_ERROR_UNSUPPORTED, L{}},
        {D3D_DRIVER_TYPE_UNKNOWN, all, E_INVALIDARG, L{}},
        {D3D_DRIVER_TYPE_HARDWARE,
         {D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0},
         S_OK,
         D3D_FEATURE_LEVEL_10_1},
        {D3D_DRIVER_TYPE_HARDWARE, {}, S_OK, D3D_FEATURE_LEVEL_11_0}, // no list: the default one
        {D3D_DRIVER_TYPE_HARDWARE, {static_cast<L>(0xc000)}, E_INVALIDARG, L{}},
        {D3D_DRIVER_TYPE_HARDWARE, {D3D_FEATURE_LEVEL_11_0, static_cast<L>(0x1234)}, E_INVALIDARG, L{}},
    };
    for (const Case& c : cases) {
        L level{};
        EXPECT_EQ(Create(c.type, c.levels, &level), c.expected) << c.type << " " << c.levels.size();
        EXPECT_EQ(level, c.level) << c.type << " " << c.levels.size();
    }
}

TEST(NullDeviceCreation, SimulatedRuntimeWithoutHardwareOr11_1) {
    const std::vector<D3D_FEATURE_LEVEL> all = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    D3D_FEATURE_LEVEL level{};
    // These options are set without a device, so they have to be in place before D3D11CreateDevice
    // is called.
    rova::d3d11::null::SetRuntimeOptions({.hardware = false, .maxFeatureLevel = D3D_FEATURE_LEVEL_11_0});
    // Without hardware the driver type is refused with DXGI_ERROR_UNSUPPORTED, although the same
    // list also holds an unsupported level; WARP gets past that point and fails on the level
    // instead.
    EXPECT_EQ(Create(D3D_DRIVER_TYPE_HARDWARE, all, &level), DXGI_ERROR_UNSUPPORTED);
    // A list that names 11_1 on a runtime capped at 11_0 fails as a whole instead of falling back
    // to its second entry, so callers have to retry without 11_1, as the next call does.
    EXPECT_EQ(Create(D3D_DRIVER_TYPE_WARP, all, &level), E_INVALIDARG);
    EXPECT_EQ(Create(D3D_DRIVER_TYPE_WARP, {D3D_FEATURE_LEVEL_11_0}, &level), S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    // Puts the defaults back, because the options outlive this test and others expect hardware and
    // 11_1. The checks above are non-fatal, so this line is reached even when one fails.
    rova::d3d11::null::SetRuntimeOptions({});
}

TEST(NullDeviceCreation, ArgumentChecksAndFeatureProbe) {
    rova::d3d11::SelectBackend(rova::d3d11::Backend::Null);
    D3D_FEATURE_LEVEL level{};
    D3D_FEATURE_LEVEL one = D3D_FEATURE_LEVEL_10_0;
    // With neither device nor context requested the call is a probe: it answers S_FALSE, creates
    // nothing to release and still reports the level.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                nullptr, &level, nullptr),
              S_FALSE);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    // A non-null start value, so the refused call has to clear the output itself.
    ID3D11Device* device = reinterpret_cast<ID3D11Device*>(1);
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &one, 0, D3D11_SDK_VERSION,
                                &device, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(device, nullptr);
    // The list is valid this time, which leaves the SDK version as the reason for the refusal.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &one, 1, D3D11_SDK_VERSION + 1,
                                &device, nullptr, nullptr),
              E_INVALIDARG);
    // A device without its immediate context handed out is still complete.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &one, 1, D3D11_SDK_VERSION,
                                &device, nullptr, nullptr),
              S_OK);
    EXPECT_TRUE(rova::d3d11::null::IsNullDevice(device));
    // The context exists even though nobody asked for it. The device's Release below still returns
    // 0, so neither this lookup nor an immediate context that was not handed out keeps a reference
    // on the device.
    EXPECT_NE(rova::d3d11::null::GetImmediateContext(device), nullptr);
    EXPECT_EQ(device->Release(), 0u);
}

using NullDeviceCom = NullDeviceTest;

TEST_F(NullDeviceCom, ReferenceCountsAndInterfaces) {
    // The immediate context holds the device: one reference each for device and context.
    EXPECT_EQ(device->AddRef(), 3u);
    EXPECT_EQ(device->Release(), 2u);

    // The references taken from here on are counted on the device: 2 before, then 3 with dxgi, 4
    // with fromDevice, 5 with fromDxgi and 6 with back.
    IDXGIDevice* dxgi = nullptr;
    ASSERT_EQ(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi)), S_OK);
    IUnknown* fromDevice = nullptr;
    IUnknown* fromDxgi = nullptr;
    ASSERT_EQ(device->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&fromDevice)), S_OK);
    ASSERT_EQ(dxgi->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&fromDxgi)), S_OK);
    EXPECT_EQ(fromDevice, fromDxgi); // one identity
    ID3D11Device* back = nullptr;
    ASSERT_EQ(dxgi->QueryInterface(__uuidof(ID3D11Device), reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, device);
    // Down from 6, which shows that the DXGI interface shares the device's counter. The three
    // releases that follow bring it back to 2.
    EXPECT_EQ(back->Release(), 5u);
    fromDevice->Release();
    fromDxgi->Release();
    dxgi->Release();

    // COM requires a failed QueryInterface to null its output, hence the non-null start value.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(device->QueryInterface(__uuidof(IDXGIFactory), &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // There is nowhere to put a result, so this is E_POINTER even for an interface the device does
    // have.
    EXPECT_EQ(device->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);

    ID3D11DeviceContext* same = nullptr;
    ASSERT_EQ(context->QueryInterface(__uuidof(ID3D11DeviceContext), reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, context);
    same->Release();
    ID3D11CommandList* notAList = nullptr;
    // A context and a command list are separate objects, so neither answers for the other here.
    EXPECT_EQ(context->QueryInterface(__uuidof(ID3D11CommandList), reinterpret_cast<void**>(&notAList)),
              E_NOINTERFACE);
}

TEST_F(NullDeviceCom, ChildrenKeepTheDeviceAliveAndAnswerTheirInterfaces) {
    ID3D11Buffer* buffer = MakeBuffer(192, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0);
    ASSERT_NE(buffer, nullptr);
    // The whole inheritance chain of a buffer has to answer, from ID3D11Buffer up to IUnknown.
    for (const GUID& iid : {__uuidof(ID3D11Buffer), __uuidof(ID3D11Resource), __uuidof(ID3D11DeviceChild),
                            __uuidof(IUnknown)}) {
        void* out = nullptr;
        ASSERT_EQ(buffer->QueryInterface(iid, &out), S_OK);
        // A COM interface pointer can be used as IUnknown whichever interface was asked for, so
        // one cast serves the four. The release balances the query; without it the buffer's last
        // Release would not return 0.
        static_cast<IUnknown*>(out)->Release();
    }
    void* texture = nullptr;
    EXPECT_EQ(buffer->QueryInterface(__uuidof(ID3D11Texture2D), &texture), E_NOINTERFACE);
    // The device stands at 3 here: its own reference, the context's and the buffer's. This release
    // takes it to 2.
    context->Release();
    context = nullptr;
    // The pointer is cleared because the test has given up its reference, though the device itself
    // lives on until the buffer goes.
    EXPECT_EQ(device->Release(), 1u); // the buffer still holds it
    device = nullptr;
    EXPECT_EQ(buffer->Release(), 0u); // and releases it with itself (leak checkers watch this)
}

// One CreateBuffer call and its outcome. The expected result is compared twice, with the return
// value and with the log entry.
struct BufferCase {
    const char* what;
    D3D11_BUFFER_DESC desc;
    bool initialData;
    HRESULT expected;
};

TEST_F(NullDeviceTest, BufferDescriptionsAreCheckedAndLogged) {
    constexpr UINT kCb = D3D11_BIND_CONSTANT_BUFFER;
    constexpr UINT kWrite = D3D11_CPU_ACCESS_WRITE;
    // The refused rows each start from a plausible buffer and break one rule, so a failure points
    // at that rule. For example 65552 is 65536 + 16: still a multiple of 16, so the size limit
    // alone can refuse it.
    const BufferCase cases[] = {
        {"192-byte default constant buffer", {192, D3D11_USAGE_DEFAULT, kCb, 0, 0, 0}, false, S_OK},
        {"192-byte dynamic constant buffer", {192, D3D11_USAGE_DYNAMIC, kCb, kWrite, 0, 0}, false, S_OK},
        {"vertex buffer with data",
         {224, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0},
         true,
         S_OK},
        {"immutable index buffer", {72, D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER, 0, 0, 0}, true, S_OK},
        {"staging buffer", {64, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0}, false, S_OK},
        {"ByteWidth 0", {0, D3D11_USAGE_DEFAULT, kCb, 0, 0, 0}, false, E_INVALIDARG},
        {"constant buffer not a multiple of 16",
         {100, D3D11_USAGE_DEFAULT, kCb, 0, 0, 0},
         false,
         E_INVALIDARG},
        {"constant buffer over 64 KiB", {65552, D3D11_USAGE_DEFAULT, kCb, 0, 0, 0}, false, E_INVALIDARG},
        {"constant and vertex binding",
         {192, D3D11_USAGE_DEFAULT, kCb | D3D11_BIND_VERTEX_BUFFER, 0, 0, 0},
         false,
         E_INVALIDARG},
        {"dynamic without CPU write", {192, D3D11_USAGE_DYNAMIC, kCb, 0, 0, 0}, false, E_INVALIDARG},
        {"default with CPU write", {192, D3D11_USAGE_DEFAULT, kCb, kWrite, 0, 0}, false, E_INVALIDARG},
        {"immutable without data",
         {72, D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER, 0, 0, 0},
         false,
         E_INVALIDARG},
        {"staging with a binding",
         {64, D3D11_USAGE_STAGING, kCb, D3D11_CPU_ACCESS_READ, 0, 0},
         false,
         E_INVALIDARG},
        {"render-target binding",
         {64, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0, 0},
         false,
         E_INVALIDARG},
    };
    // 256 bytes cover the largest row with data, which reads 224.
    std::vector<unsigned char> bytes(256);
    // 7 is odd, so i * 7 modulo 256 takes a different value for each of the 256 positions, and a
    // shifted or truncated copy would show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    for (const BufferCase& c : cases) {
        // Cleared per row, so the single entry expected below belongs to this row's call.
        rova::d3d11::null::ClearCreations(device);
        D3D11_SUBRESOURCE_DATA init{bytes.data(), 0, 0};
        // Starts non-null, so a refused CreateBuffer has to null it.
        ID3D11Buffer* buffer = reinterpret_cast<ID3D11Buffer*>(1);
        EXPECT_EQ(device->CreateBuffer(&c.desc, c.initialData ? &init : nullptr, &buffer), c.expected)
            << c.what;
        EXPECT_EQ(buffer != nullptr, SUCCEEDED(c.expected)) << c.what;
        auto log = GetCreations(device);
        // Refused descriptions leave an entry as well, with the failing result and a null object.
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].kind, CreationKind::Buffer);
        EXPECT_EQ(log[0].result, c.expected) << c.what;
        EXPECT_EQ(log[0].object, buffer) << c.what;
        // A bytewise comparison works because the description is six 4-byte fields without
        // padding.
        EXPECT_EQ(std::memcmp(&log[0].bufferDesc, &c.desc, sizeof c.desc), 0) << c.what;
        EXPECT_EQ(log[0].hasInitialData, c.initialData) << c.what;
        if (c.initialData) {
            // The source array is longer than the buffer, so the log must take its length from
            // ByteWidth: 224 bytes for the vertex row, 72 for the index row.
            EXPECT_EQ(log[0].initialData,
                      std::vector<unsigned char>(bytes.begin(), bytes.begin() + c.desc.ByteWidth));
        }
        if (buffer)
            buffer->Release();
    }
    D3D11_BUFFER_DESC ok{192, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    // Without an output pointer a valid description answers S_FALSE and creates nothing; a null
    // description is an error either way.
    EXPECT_EQ(device->CreateBuffer(&ok, nullptr, nullptr), S_FALSE); // validation only
    EXPECT_EQ(device->CreateBuffer(nullptr, nullptr, nullptr), E_INVALIDARG);
}

// A valid single-sample 64x32 description with one mip and one slice. Fields not set here stay
// zero, so callers vary just the format, the binding or the one field they want to break.
D3D11_TEXTURE2D_DESC TextureDesc(DXGI_FORMAT format, UINT bind) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = 64;
    d.Height = 32;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = format;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = bind;
    return d;
}

TEST_F(NullDeviceTest, TexturesAndViews) {
    ID3D11Texture2D* depth = nullptr;
    ID3D11Texture2D* color = nullptr;
    auto depthDesc = TextureDesc(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
    auto colorDesc = TextureDesc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    ASSERT_EQ(device->CreateTexture2D(&depthDesc, nullptr, &depth), S_OK);
    ASSERT_EQ(device->CreateTexture2D(&colorDesc, nullptr, &color), S_OK);
    struct TextureCase {
        const char* what;
        D3D11_TEXTURE2D_DESC desc;
    } bad[] = {
        {"zero width",
         [] {
             // Built by a lambda called on the spot, so the table can hold a good description with
             // one field changed.
             auto d = TextureDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 0);
             d.Width = 0;
             return d;
         }()},
        {"multisampled",
         [] {
             auto d = TextureDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 0);
             d.SampleDesc.Count = 4;
             return d;
         }()},
        {"depth binding on colour", TextureDesc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_DEPTH_STENCIL)},
        {"render target on depth", TextureDesc(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_RENDER_TARGET)},
        {"unknown format", TextureDesc(DXGI_FORMAT_UNKNOWN, 0)},
    };
    for (const TextureCase& c : bad) {
        ID3D11Texture2D* t = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&c.desc, nullptr, &t), E_INVALIDARG) << c.what;
        EXPECT_EQ(t, nullptr) << c.what;
    }

    D3D11_DEPTH_STENCIL_VIEW_DESC dsvDesc{};
    // Matches the texture's format, which the view check further down depends on.
    dsvDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    dsvDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    ID3D11DepthStencilView* dsv = nullptr;
    ID3D11RenderTargetView* rtv = nullptr;
    EXPECT_EQ(device->CreateDepthStencilView(depth, &dsvDesc, &dsv), S_OK);
    // A null description leaves the view to take its format from the texture.
    EXPECT_EQ(device->CreateRenderTargetView(color, nullptr, &rtv), S_OK);
    ID3D11RenderTargetView* badRtv = nullptr;
    ID3D11DepthStencilView* badDsv = nullptr;
    // Each texture was created with one binding, so asking it for the other kind of view fails
    // even without a description.
    EXPECT_EQ(device->CreateRenderTargetView(depth, nullptr, &badRtv), E_INVALIDARG);
    EXPECT_EQ(device->CreateDepthStencilView(color, nullptr, &badDsv), E_INVALIDARG);
    // One field at a time: the dimension is wrong here and is put back before the format is
    // changed, so the second refusal can come from the format alone.
    dsvDesc.ViewDimension = static_cast<D3D11_DSV_DIMENSION>(1);
    EXPECT_EQ(device->CreateDepthStencilView(depth, &dsvDesc, &badDsv), E_INVALIDARG);
    dsvDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    dsvDesc.Format = DXGI_FORMAT_D32_FLOAT;
    EXPECT_EQ(device->CreateDepthStencilView(depth, &dsvDesc, &badDsv), E_INVALIDARG);
    EXPECT_EQ(device->CreateRenderTargetView(nullptr, nullptr, &badRtv), E_INVALIDARG);
    EXPECT_EQ(badRtv, nullptr);
    EXPECT_EQ(badDsv, nullptr);

    auto log = GetCreations(device);
    // Just a lower bound, because the refused textures and the views were logged after the two
    // entries looked at here.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].kind, CreationKind::Texture2D);
    EXPECT_EQ(log[0].textureDesc.Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
    // The views hold their textures: releasing the texture first is fine.
    depth->Release();
    color->Release();
    dsv->Release();
    rtv->Release();
}

TEST_F(NullDeviceTest, ShadersAndInputLayoutsCheckTheirBytecode) {
    const auto& vs = CubeVertexShader();
    const auto& ps = CubePixelShader();
    // Fatal, since the checks below would mean nothing with empty bytecode.
    ASSERT_FALSE(vs.empty());
    ASSERT_FALSE(ps.empty());
    ID3D11VertexShader* vertex = nullptr;
    ID3D11PixelShader* pixel = nullptr;
    EXPECT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    EXPECT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixel), S_OK);
    ID3D11VertexShader* wrongStage = nullptr;
    ID3D11PixelShader* garbage = nullptr;
    // Well-formed bytecode of the other stage: the device has to look at the shader type, not just
    // at whether the blob parses.
    EXPECT_EQ(device->CreateVertexShader(ps.data(), ps.size(), nullptr, &wrongStage), E_INVALIDARG);
    std::vector<unsigned char> junk(64, 0x5a);
    EXPECT_EQ(device->CreatePixelShader(junk.data(), junk.size(), nullptr, &garbage), E_INVALIDARG);
    EXPECT_EQ(wrongStage, nullptr);
    EXPECT_EQ(garbage, nullptr);

    // The position takes 12 bytes, so the colour starts at offset 12 and a vertex is 12 + 16 = 28
    // bytes.
    D3D11_INPUT_ELEMENT_DESC layout[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D11InputLayout* inputLayout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(layout, 2, vs.data(), vs.size(), &inputLayout), S_OK);
    ID3D11InputLayout* refused = reinterpret_cast<ID3D11InputLayout*>(1);
    // A count of 1 drops COLOR from the layout, and the vertex shader's inputs are then no longer
    // all supplied.
    EXPECT_EQ(device->CreateInputLayout(layout, 1, vs.data(), vs.size(), &refused), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
    // A layout is matched against vertex shader inputs, so pixel shader bytecode is refused even
    // with both elements present.
    EXPECT_EQ(device->CreateInputLayout(layout, 2, ps.data(), ps.size(), &refused), E_INVALIDARG);

    auto log = GetCreations(device);
    // Four shader calls and three layout calls. Entries 0 to 3 are the shaders, 4 is the accepted
    // layout, 5 and 6 are the refused ones.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].kind, CreationKind::VertexShader);
    EXPECT_EQ(log[0].bytecodeSize, vs.size());
    EXPECT_EQ(log[4].kind, CreationKind::InputLayout);
    EXPECT_EQ(log[4].object, inputLayout);
    ASSERT_EQ(log[4].elements.size(), 2u);
    EXPECT_EQ(log[4].elements[1].semanticName, "COLOR");
    EXPECT_EQ(log[4].elements[1].desc.AlignedByteOffset, 12u);
    EXPECT_EQ(log[5].result, E_INVALIDARG);
    vertex->Release();
    pixel->Release();
    inputLayout->Release();
}

TEST_F(NullDeviceTest, DeferredContextsNeedFlagsZeroAndAFreeThreadedDevice) {
    ID3D11DeviceContext* deferred = nullptr;
    // Flags other than 0 are refused, and the output is still null afterwards.
    EXPECT_EQ(device->CreateDeferredContext(1, &deferred), E_INVALIDARG);
    EXPECT_EQ(deferred, nullptr);
    ASSERT_EQ(device->CreateDeferredContext(0, &deferred), S_OK);
    EXPECT_TRUE(rova::d3d11::null::IsNullContext(deferred));
    EXPECT_EQ(deferred->Release(), 0u);

    ID3D11Device* single = nullptr;
    // Deferred contexts are not available on a device created with the single-threaded flag,
    // although their creation is otherwise valid.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                D3D11_CREATE_DEVICE_SINGLETHREADED, nullptr, 0, D3D11_SDK_VERSION, &single,
                                nullptr, nullptr),
              S_OK);
    EXPECT_EQ(single->CreateDeferredContext(0, &deferred), DXGI_ERROR_INVALID_CALL);
    // The refused deferred context must not have kept a reference on the device.
    EXPECT_EQ(single->Release(), 0u);
}

} // namespace
