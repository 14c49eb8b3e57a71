// The profiles. Each imitates a kind of device users have, within what the software driver really does.
#include "Profiles.h"

#include <cstdlib>
#include <cstring>

namespace rova::profiles {
namespace {

std::uint64_t Setting(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

std::vector<Profile> MakeProfiles() {
    std::vector<Profile> all;
    all.push_back(Profile{"default"});

    // A Vulkan 1.1 GPU without dynamic rendering: render passes and framebuffers, FIFO only, and an sRGB
    // surface format only, so the back buffer is converted on its way to the window.
    Profile vk11{"gpu-vk11"};
    vk11.apiVersion = VK_API_VERSION_1_1;
    vk11.discreteGpu = true;
    vk11.hiddenExtensions = {VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME};
    vk11.surfaceFormats = {VK_FORMAT_B8G8R8A8_SRGB};
    vk11.presentModes = {VK_PRESENT_MODE_FIFO_KHR};
    vk11.minImageCount = 3;
    all.push_back(vk11);

    // A surface in the back buffer's own format: frames render straight into the acquired image.
    Profile direct{"gpu-direct"};
    direct.offeredFormat = VK_FORMAT_R8G8B8A8_UNORM;
    direct.realFormat = VK_FORMAT_B8G8R8A8_UNORM;
    direct.surfaceFormats = {VK_FORMAT_R8G8B8A8_UNORM};
    direct.presentModes = {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR};
    all.push_back(direct);

    Profile flaky{"flaky-surface"};
    flaky.suboptimalAcquireEvery = 50;
    flaky.outOfDatePresentEvery = 120;
    all.push_back(flaky);

    // The window's surface goes away mid-run, as when another client destroys the window.
    Profile surfaceLost{"surface-lost"};
    surfaceLost.surfaceLostAfter = Setting("ROVA_DEVICE_PROFILE_SURFACE_LOST_AFTER", 200);
    const char* seenBy = std::getenv("ROVA_DEVICE_PROFILE_SURFACE_LOST_SEEN_BY");
    surfaceLost.surfaceLostSeenByPresent = seenBy && std::strcmp(seenBy, "present") == 0;
    all.push_back(surfaceLost);

    // Acquires that return without an image, as a driver may although no time limit was given; on surfaces
    // in the back buffer's format, so that a frame without an image leaves the direct path mid-frame.
    Profile notReady{"acquire-not-ready"};
    notReady.notReadyAcquireEvery = 30;
    notReady.offeredFormat = VK_FORMAT_R8G8B8A8_UNORM;
    notReady.realFormat = VK_FORMAT_B8G8R8A8_UNORM;
    notReady.surfaceFormats = {VK_FORMAT_R8G8B8A8_UNORM};
    all.push_back(notReady);

    Profile noSurface{"surface-fails"};
    noSurface.surfaceCreationFails = true;
    all.push_back(noSurface);

    // A GPU the Direct3D 11 layer must refuse, beside the real device: ROVA_DEVICE_PROFILE_LACKS names what
    // it lacks (vulkan-1.1, graphics-queue, constant-buffers or constant-buffer-size).
    Profile lacking{"gpu-no-feature"};
    const char* lacks = std::getenv("ROVA_DEVICE_PROFILE_LACKS");
    lacking.lacks = lacks && *lacks ? lacks : "constant-buffers";
    all.push_back(lacking);

    // A device at the descriptor limits every Vulkan device has (8 dynamic uniform buffers per pipeline
    // layout), with 256-byte uniform-buffer offsets, as GPUs have.
    Profile limits{"gpu-limits"};
    limits.minimumLimits = true;
    all.push_back(limits);

    // A device that takes memory priorities (VK_EXT_memory_priority), as GPUs with video memory do.
    Profile priority{"gpu-memory-priority"};
    priority.memoryPriority = true;
    all.push_back(priority);

    // A queue without timestamps, as some GPUs' transfer and compute queues are (and a few graphics ones).
    Profile noTimestamps{"gpu-no-timestamps"};
    noTimestamps.noTimestamps = true;
    all.push_back(noTimestamps);

    Profile lost{"device-lost"};
    lost.lostAtSubmit = 300;
    if (const char* after = std::getenv("ROVA_DEVICE_PROFILE_LOST_AFTER"))
        lost.lostAtSubmit = std::strtoull(after, nullptr, 10);
    all.push_back(lost);
    return all;
}

} // namespace

const Profile* ActiveProfile() {
    static const std::vector<Profile> profiles = MakeProfiles();
    const char* wanted = std::getenv("ROVA_DEVICE_PROFILE");
    if (!wanted || !*wanted)
        wanted = "default";
    for (const Profile& profile : profiles)
        if (std::strcmp(profile.name, wanted) == 0)
            return &profile;
    return nullptr;
}

} // namespace rova::profiles
