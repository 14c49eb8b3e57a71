// The mirror reference: the program's draw stream recorded straight with Vulkan, in the layer's own
// way, on its own device (the same physical device as the layer's) into an offscreen target of the same
// size per frame slot. One draw per cube, its 192-byte record written into a per-frame ring and bound by
// a dynamic offset. Either single-threaded on the primary command buffer, or T secondary command buffers
// recorded on T threads and executed in band order: the raw multithreaded recording that the ladder's
// single-threaded rungs (reference/LadderRung.h) do not show. Deliberately not a renderer for anything else.
#pragma once

#include "BandWorkers.h"
#include "BenchTypes.h"
#include "CubeStream.h"
#include "ReferencePipeline.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rova::bench {

inline constexpr unsigned kReferenceFramesInFlight = 2;

struct ReferenceFrame {
    unsigned n = 64;
    unsigned threads = 0; // 0: single-threaded on the primary; else T secondaries on T threads
    bool burnCpu = false;
    float time = 0;
    const Camera* camera = nullptr;
};

class VulkanReference {
public:
    VulkanReference() = default;
    VulkanReference(const VulkanReference&) = delete;
    VulkanReference& operator=(const VulkanReference&) = delete;
    ~VulkanReference();

    bool Create(unsigned width, unsigned height, const std::string& shaderFile, bool validation,
                std::string* error);

    // Records and submits one frame; returns how long each phase took. record: per-cube math and
    // recording until every band is done; execute: splicing, ending and submitting; present: the
    // wait for the frame slot to come free and the reset of its command pools.
    FramePhases RenderFrame(const ReferenceFrame& frame);

    // The last frame's colour target, RGBA8, rows top to bottom. Waits for the GPU.
    bool CaptureLastFrame(std::vector<std::uint8_t>* rgba);

    const ReferenceDevice& Device() const { return device; }
    unsigned Width() const { return width; }
    unsigned Height() const { return height; }

private:
    struct Slot {
        DeviceImage color;
        DeviceImage depth;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        VkCommandPool primaryPool = VK_NULL_HANDLE;
        VkCommandBuffer primary = VK_NULL_HANDLE;
        std::vector<VkCommandPool> bandPools;
        std::vector<VkCommandBuffer> bands;
        DeviceBuffer ring;
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        bool pending = false;
    };
    struct BandJob;

    bool CreateSlot(Slot& slot);
    void DestroySlot(Slot& slot);
    bool EnsureRing(unsigned cubes);
    bool EnsureBands(unsigned count);
    bool CreateGeometry();
    void WaitSlot(Slot& slot);
    void ResetSlot(Slot& slot);
    void BeginRenderPass(Slot& slot, VkSubpassContents contents);
    void RecordDraws(VkCommandBuffer commands, VkPipelineLayout layout, const Slot& slot,
                     const GridFrame& grid, const ReferenceFrame& frame, unsigned firstRow,
                     unsigned endRow) const;
    static void RecordBand(void* context, unsigned band);
    void Submit(Slot& slot);

    ReferenceDevice device;
    ReferencePipeline pipeline;
    unsigned width = 0;
    unsigned height = 0;
    VkDeviceSize recordStride = 0;
    DeviceBuffer vertices;
    DeviceBuffer indices;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    Slot slots[kReferenceFramesInFlight];
    std::vector<VkPipelineLayout> bandLayouts; // one per band thread
    unsigned current = 0;
    unsigned last = 0;
    BandWorkers workers;
};

inline constexpr unsigned kMaxBands = 256; // N is at most 256

// Row bands as the system cuts them: the first N mod T bands one row longer; N < T gives N bands.
unsigned SplitBands(unsigned n, unsigned threads, unsigned* firstRows, unsigned* endRows);

} // namespace rova::bench
