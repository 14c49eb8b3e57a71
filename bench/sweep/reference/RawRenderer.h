// The raw Vulkan renderer that rova-bench measures ROVA against: the program's stream (CubeStream) drawn
// straight with Vulkan, each cube's per-cube math done in full, the very pixels ROVA draws. Offscreen into
// one colour and one depth target that the render pass clears, two frames in flight, static viewport and
// scissor, one pipeline. A feed says how each cube's world matrix reaches the vertex shader:
//   dynamic offset: the 192-byte record per cube in a per-frame ring, one dynamic uniform-buffer offset and
//                   one indexed draw per cube (what a Direct3D 11 program's frame is, in plain Vulkan);
//   push constants: the 64-byte world matrix pushed per draw, view and projection bound once per frame;
//   instanced:      every world matrix in a storage buffer and one instanced draw per frame.
// A frame is recorded inline on the calling thread (threads 0), or as T secondary command buffers recorded
// on T threads and executed in band order (the dynamic-offset and push feeds). Deliberately nothing else:
// no surface, no swap chain, no state beyond what the cube needs.
#pragma once

#include "base/BenchTypes.h"
#include "reference/BandWorkers.h"
#include "reference/CubeStream.h"
#include "reference/FrameTimestamps.h"
#include "reference/ReferencePipeline.h"

#include "loop/FrameTrace.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rova::bench {

inline constexpr unsigned kReferenceFramesInFlight = 2;
inline constexpr unsigned kMaxBands = 256; // N is at most 256

enum class Feed { DynamicOffset, PushConstants, Instanced };
const char* FeedName(Feed feed);

struct ReferenceFrame {
    unsigned n = 64;
    unsigned threads = 0; // 0: inline on the primary; else T secondaries on T threads (not instanced)
    bool burnCpu = false;
    float time = 0;
    const Camera* camera = nullptr;
};

// View and projection, as cbuffer CameraConstants of Ladder.hlsl receives them.
struct CameraBlock {
    Matrix4x4 view;
    Matrix4x4 projection;
};
static_assert(sizeof(CameraBlock) == 128, "mirrors cbuffer CameraConstants of Ladder.hlsl");

// The system's row bands (CubeRenderer::SplitRows) as first and end rows.
unsigned SplitBands(unsigned n, unsigned threads, unsigned* firstRows, unsigned* endRows);

class RawRenderer {
public:
    explicit RawRenderer(Feed feed) : feed(feed) {}
    RawRenderer(const RawRenderer&) = delete;
    RawRenderer& operator=(const RawRenderer&) = delete;
    ~RawRenderer();

    // shaderFile: "Tutorial05.fx"; the push and instanced feeds compile their vertex shader from
    // Ladder.hlsl. False, with the reason in *error, on any failure.
    bool Create(ReferenceDevice& device, unsigned width, unsigned height, const std::string& shaderFile,
                std::string* error);

    // Records and submits one frame: present is the wait for the frame slot and the reset of its pools,
    // record the per-cube math and recording until every band is done, execute splicing, ending and
    // submitting.
    FramePhases RenderFrame(const ReferenceFrame& frame);

    // Waits until every frame submitted is done, and reads their device times.
    void Drain();

    // Brackets the frames that follow with timestamps (true) or not: a timestamp is not free (lavapipe
    // flushes its scene at one), so only the frames that time the device carry them. False where the
    // queue has none.
    bool TimeDevice(bool on) {
        timing = on && timestamps.Active();
        return timing;
    }
    // Numbers the next frames 0, 1, ... for SubmittedAt and, in a bracketed turn, for DeviceSeconds (a
    // turn not bracketed keeps the last bracketed one's times).
    void StartTurn() {
        if (timing)
            timestamps.StartTurn();
        turnFrame = 0;
        submitted.fill(0);
    }
    // After Drain: the device's seconds on the last bracketed turn's frame k, from its command buffer's
    // timestamps; < 0 where not measured (a queue without timestamps).
    double DeviceSeconds(std::size_t frame) const { return timestamps.Seconds(frame); }

    // --trace: while `trace` is tracing a frame, the frame's steps go on its main lane (present: the wait
    // for the slot; record, or the wait for the bands; execute: splicing, ending and submitting) and each
    // band on the lane of its thread; nullptr: none. The trace's frames are begun and ended by the caller.
    void SetTrace(FrameTrace* newTrace) { trace = newTrace; }
    // The counter's ticks (FrameTrace::Now) at the submission of the turn's traced frame k; 0 where none.
    std::int64_t SubmittedAt(std::size_t frame) const {
        return frame < submitted.size() ? submitted[frame] : 0;
    }

    // The last frame's colour target, RGBA8, rows top to bottom. Waits for the GPU.
    bool CaptureLastFrame(std::vector<std::uint8_t>* rgba);

    Feed GetFeed() const { return feed; }

private:
    struct Slot {
        VkCommandPool pool = VK_NULL_HANDLE;
        VkCommandBuffer primary = VK_NULL_HANDLE;
        std::vector<VkCommandPool> bandPools;
        std::vector<VkCommandBuffer> bands;
        VkFence fence = VK_NULL_HANDLE;
        bool pending = false;
        DeviceBuffer records; // dynamic offset: the 192-byte records; instanced: the world matrices
        DeviceBuffer camera;  // push constants and instanced: view and projection
        VkDescriptorSet set = VK_NULL_HANDLE;
    };
    struct BandJob;

    bool CreateTarget();
    bool CreateRenderPass();
    bool CreateLayouts();
    VkPipelineLayout CreateLayout();
    bool CreatePipeline(const std::string& shaderFile, std::string* error);
    bool CreateSlots();
    bool EnsureRecords(unsigned cubes);
    bool EnsureBands(unsigned count);
    void WriteSet(Slot& slot);
    void WaitSlot(Slot& slot);
    void ResetSlot(Slot& slot);
    void BeginRenderPass(Slot& slot, VkSubpassContents contents);
    void PrepareFrame(Slot& slot, const ReferenceFrame& frame);
    void RecordRows(VkCommandBuffer commands, VkPipelineLayout bindLayout, const Slot& slot,
                    const GridFrame& grid, const ReferenceFrame& frame, unsigned firstRow,
                    unsigned endRow) const;
    void RecordInstanced(const Slot& slot, const GridFrame& grid, const ReferenceFrame& frame) const;
    static void RecordBand(void* context, unsigned band);
    bool SubmitPrimary(Slot& slot);
    unsigned SlotIndex(const Slot& slot) const { return static_cast<unsigned>(&slot - slots); }

    const Feed feed;
    ReferenceDevice* device = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    DeviceImage color;
    DeviceImage depth;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::vector<VkPipelineLayout> bandLayouts; // one per band thread, compatible with layout
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkDeviceSize recordStride = 0;
    DeviceBuffer vertices;
    DeviceBuffer indices;
    Slot slots[kReferenceFramesInFlight];
    unsigned current = 0;
    unsigned last = 0;
    BandWorkers workers;
    FrameTimestamps timestamps; // off where the queue has no timestamps
    bool timing = false;        // the frames carry timestamps
    FrameTrace* trace = nullptr;
    std::size_t turnFrame = 0; // the next frame's number in the turn
    std::array<std::int64_t, FrameTimestamps::kTurnFrames> submitted{};
};

} // namespace rova::bench
