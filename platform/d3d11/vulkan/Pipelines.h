// Graphics pipelines built on demand from the bound state and cached. A shared cache (one lock, taken only
// on a miss of a context's own front cache, or when a deferred context first needs a layout of its own)
// owns every pipeline and pipeline layout for the device's lifetime and builds through one
// VkPipelineCache; each context keeps a small front cache of the pipelines it used last, so the recording
// path takes no lock. The fixed-function state is Direct3D 11's default (solid fill, back
// faces culled, clockwise front faces, depth test less with writes, no blending): there are no state
// objects to change it.
// A pipeline is made only from sources that link (Link below): every vertex input fed by the bound input
// layout with its numeric type, every pixel input matched to a vertex output by semantic (or read as
// zero), no integer output into a bound render target and every bound one written; and whose constant buffers
// the device can bind in one pipeline (DeviceCore::ConstantBuffersPerPipeline). Other sources get no
// pipeline: the draws that would use it are skipped, and the reason is logged once; the check runs when the
// pipeline is first looked up, never per draw.
#pragma once

#include "Limits.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rova::d3d11::vulkan {

class DeviceCore;
class InputLayout;
class PixelShader;
struct SetLayout;
class VertexShader;

// Everything a pipeline is built from, by identity. Always value-initialised (hashed as bytes).
struct PipelineKey {
    std::uint64_t vertexShader;
    std::uint64_t pixelShader;
    std::uint64_t inputLayout;
    std::uint32_t topology;
    std::uint32_t colorCount;
    std::uint32_t colorFormats[kRenderTargetSlots];
    std::uint32_t depthFormat;
    std::uint32_t strides[kVertexBufferSlots];
    std::uint32_t padding;
    bool operator==(const PipelineKey&) const = default;
};
static_assert(sizeof(PipelineKey) == 136, "PipelineKey is hashed as bytes: no implicit padding");

struct PipelineSources {
    const VertexShader* vertexShader;
    const PixelShader* pixelShader; // may be null: depth only
    const InputLayout* inputLayout; // may be null: a shader without vertex inputs
};

// How the pixel shader's inputs meet the vertex shader's outputs in one pipeline.
struct Linked {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> locations; // pixel input id -> output's location
    std::vector<std::uint32_t> zeroed;                              // pixel inputs no output writes
    std::vector<std::uint32_t> unread;                              // vertex outputs no input reads
};

// Empty when the sources make a valid pipeline (*linked says how); otherwise the reason, in one line.
std::string Link(const PipelineSources& sources, const PipelineKey& key, Linked* linked);

struct ResolvedPipeline {
    VkPipeline pipeline = VK_NULL_HANDLE; // null: could not be built (logged)
    VkPipelineLayout layout = VK_NULL_HANDLE;
};

class PipelineCache {
public:
    explicit PipelineCache(DeviceCore& device);
    ~PipelineCache();

    ResolvedPipeline Find(const PipelineKey& key, const PipelineSources& sources);
    std::size_t Size();
    // A layout compatible with `shared` (the layout of these shaders' pipelines), lent to one context
    // until it gives it back: sets bound through it count against it alone (drivers may reference-count
    // the layout on every bind). Made on first need, destroyed with the cache. Null when none can be made.
    VkPipelineLayout LendLayout(VkPipelineLayout shared, const VertexShader* vs, const PixelShader* ps);
    void ReturnLayout(VkPipelineLayout shared, VkPipelineLayout lent); // makes no Vulkan call

private:
    struct KeyHash {
        std::size_t operator()(const PipelineKey& key) const;
    };
    std::string LimitProblem(const PipelineSources& sources) const;
    VkPipelineLayout LayoutFor(const VertexShader* vs, const PixelShader* ps);
    VkPipelineLayout CreateLayout(const SetLayout* vsSet, const SetLayout* psSet);
    VkPipeline Build(const PipelineKey& key, const PipelineSources& sources, const Linked& linked,
                     VkPipelineLayout layout);

    DeviceCore& device;
    VkPipelineCache cache = VK_NULL_HANDLE;
    std::mutex mutex;
    std::unordered_map<PipelineKey, ResolvedPipeline, KeyHash> pipelines;
    std::map<std::pair<const void*, const void*>, VkPipelineLayout> layouts;
    std::multimap<VkPipelineLayout, VkPipelineLayout> idleLayouts; // shared -> compatible, not lent
    std::vector<VkPipelineLayout> compatibleLayouts;               // every one made
};

// A context's own few last pipelines; used by one thread only.
class PipelineFrontCache {
public:
    ResolvedPipeline Find(const PipelineKey& key, PipelineCache& shared, const PipelineSources& sources) {
        for (const Entry& entry : entries)
            if (entry.used && entry.key == key)
                return entry.resolved;
        return Miss(key, shared, sources);
    }

private:
    struct Entry {
        bool used = false;
        PipelineKey key{};
        ResolvedPipeline resolved;
    };
    ResolvedPipeline Miss(const PipelineKey& key, PipelineCache& shared, const PipelineSources& sources);

    Entry entries[8];
    std::uint32_t next = 0;
};

} // namespace rova::d3d11::vulkan
