// The raw Vulkan ladder that rova-bench measures ROVA against: the program's stream (CubeStream) drawn
// on one thread the leanest way a Vulkan programmer would, three ways of feeding each cube's world
// matrix, each drawing the very pixels ROVA draws. Offscreen into one colour and one depth target that
// the render pass clears, two frames in flight, static viewport and scissor, one pipeline.
//   lean:      the 192-byte record per cube in a per-frame ring, one dynamic uniform-buffer offset and
//              one indexed draw per cube (what a Direct3D 11 program's frame is, in plain Vulkan);
//   push:      the 64-byte world matrix in push constants, view and projection bound once per frame;
//   instanced: every world matrix in a storage buffer and one instanced draw per frame: the floor that
//              no per-draw API goes under.
// The per-cube math (and its Burn CPU repetitions) is done in full on every rung. Deliberately
// single-threaded: the mirror reference (VulkanReference) records on T threads.
#pragma once

#include "VulkanReference.h"

#include <array>
#include <memory>

namespace rova::bench {

// View and projection, as cbuffer CameraConstants of Ladder.hlsl receives them.
struct CameraBlock {
    Matrix4x4 view;
    Matrix4x4 projection;
};
static_assert(sizeof(CameraBlock) == 128, "mirrors cbuffer CameraConstants of Ladder.hlsl");

class LadderRung {
public:
    explicit LadderRung(RungKind kind) : kind(kind) {}
    LadderRung(const LadderRung&) = delete;
    LadderRung& operator=(const LadderRung&) = delete;
    ~LadderRung();

    // shaderFile: "Tutorial05.fx"; the upper rungs compile their vertex shader from Ladder.hlsl.
    bool Create(ReferenceDevice& device, unsigned width, unsigned height, const std::string& shaderFile,
                std::string* error);

    // Records and submits one frame (frame.threads is not used): present is the wait for the frame
    // slot and the reset of its pool, record the per-cube math and recording, execute ending and submitting.
    FramePhases RenderFrame(const ReferenceFrame& frame);

    // The last frame's colour target, RGBA8, rows top to bottom. Waits for the GPU.
    bool CaptureLastFrame(std::vector<std::uint8_t>* rgba);

    RungKind Kind() const { return kind; }

private:
    struct Slot {
        VkCommandPool pool = VK_NULL_HANDLE;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        bool pending = false;
        DeviceBuffer records; // lean: the 192-byte records; instanced: the world matrices
        DeviceBuffer camera;  // push and instanced: view and projection
        VkDescriptorSet set = VK_NULL_HANDLE;
    };

    bool CreateTarget();
    bool CreateRenderPass();
    bool CreateLayouts();
    bool CreatePipeline(const std::string& shaderFile, std::string* error);
    bool CreateSlots();
    bool EnsureRecords(unsigned cubes);
    void WriteSet(Slot& slot);
    void WaitSlot(Slot& slot);
    void BeginFrame(Slot& slot);
    void RecordLean(Slot& slot, const ReferenceFrame& frame, const GridFrame& grid);
    void RecordPush(Slot& slot, const ReferenceFrame& frame, const GridFrame& grid);
    void RecordInstanced(Slot& slot, const ReferenceFrame& frame, const GridFrame& grid);
    void Submit(Slot& slot);

    const RungKind kind;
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
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    std::uint32_t recordBinding = 0;
    VkDeviceSize recordStride = 0;
    DeviceBuffer vertices;
    DeviceBuffer indices;
    Slot slots[kReferenceFramesInFlight];
    unsigned current = 0;
    unsigned last = 0;
};

// The three rungs on one device of their own.
class ReferenceLadder {
public:
    bool Create(unsigned width, unsigned height, const std::string& shaderFile, bool validation,
                std::string* error);
    LadderRung& Rung(RungKind kind) { return *rungs[static_cast<unsigned>(kind)]; }
    const ReferenceDevice& Device() const { return device; }

private:
    ReferenceDevice device; // declared first: it goes after the rungs
    std::array<std::unique_ptr<LadderRung>, kRungCount> rungs;
};

} // namespace rova::bench
