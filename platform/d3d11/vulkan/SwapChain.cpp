// Swap-chain creation and re-creation, image acquisition, the present blit and the capture copy.
#include "SwapChain.h"

#include "Capture.h"
#include "Dxgi.h"
#include "ImmediateContext.h"
#include "XlibSurface.h"

#include "../../windows/NativeWindow.h"

#include <algorithm>
#include <string>

namespace rova::d3d11::vulkan {

namespace {
constexpr VkPipelineStageFlags kAcquireStages =
    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;

bool IsSrgb(VkFormat format) {
    return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_R8G8B8A8_SRGB ||
           format == VK_FORMAT_A8B8G8R8_SRGB_PACK32;
}

// The sRGB format with the same bytes, or UNDEFINED.
VkFormat SrgbTwin(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB:
        return VK_FORMAT_R8G8B8A8_SRGB;
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
        return VK_FORMAT_B8G8R8A8_SRGB;
    default:
        return VK_FORMAT_UNDEFINED;
    }
}
} // namespace

SwapChain::SwapChain(Device* owner, Factory* parent, const DXGI_SWAP_CHAIN_DESC1& d)
    : Child(owner), factory(parent), desc(d) {
    factory->AddRef();
}

HRESULT SwapChain::Create(Device* device, Factory* factory, HWND window, const DXGI_SWAP_CHAIN_DESC1& desc,
                          SwapChain** out) {
    rova::user32::NativeWindow native{};
    if (!rova::user32::GetNativeWindow(window, &native))
        return DXGI_ERROR_INVALID_CALL;
    DXGI_SWAP_CHAIN_DESC1 sized = desc;
    if (sized.Width == 0)
        sized.Width = native.clientWidth;
    if (sized.Height == 0)
        sized.Height = native.clientHeight;
    if (sized.Width == 0 || sized.Height == 0)
        return DXGI_ERROR_INVALID_CALL;
    SwapChain* swapChain = new SwapChain(device, factory, sized);
    swapChain->window = window;
    HRESULT hr = S_OK;
    for (VkSemaphore& semaphore : swapChain->acquireSemaphores) {
        VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        if (SUCCEEDED(hr))
            hr =
                CheckVk(vkCreateSemaphore(device->Handle(), &info, nullptr, &semaphore), "vkCreateSemaphore");
    }
    if (SUCCEEDED(hr) && native.display)
        hr = swapChain->CreateSurface(native);
    if (SUCCEEDED(hr) && swapChain->surface)
        hr = swapChain->CreateSwapchain();
    if (SUCCEEDED(hr) && !swapChain->direct && !swapChain->ownImage.image)
        hr = swapChain->CreateOwnImage(); // CreateSwapchain made it already for a window it cannot show in
    if (FAILED(hr)) {
        swapChain->Release();
        return hr;
    }
    D3D11_TEXTURE2D_DESC texture{};
    texture.Width = sized.Width;
    texture.Height = sized.Height;
    texture.MipLevels = 1;
    texture.ArraySize = 1;
    texture.Format = sized.Format;
    texture.SampleDesc = {1, 0};
    texture.Usage = D3D11_USAGE_DEFAULT;
    texture.BindFlags = D3D11_BIND_RENDER_TARGET;
    swapChain->backBuffer = Texture2D::CreateBackBuffer(device, texture, swapChain);
    *out = swapChain;
    return S_OK;
}

HRESULT SwapChain::CreateSurface(const rova::user32::NativeWindow& native) {
    const Instance& instance = *device->GetInstance();
    if (!instance.HasXlibSurface()) {
        LogOnce("the Vulkan instance has no VK_KHR_xlib_surface: the window cannot be presented to");
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT hr = CheckVk(CreateXlibSurface(instance.Handle(), native.display, native.window, &surface),
                         "vkCreateXlibSurfaceKHR");
    if (FAILED(hr))
        return hr;
    VkBool32 supported = VK_FALSE;
    hr = CheckVk(vkGetPhysicalDeviceSurfaceSupportKHR(device->PhysicalDevice(), device->QueueFamily(),
                                                      surface, &supported),
                 "vkGetPhysicalDeviceSurfaceSupportKHR");
    if (SUCCEEDED(hr) && !supported) {
        LogOnce("the device's queue cannot present to the window");
        return DXGI_ERROR_UNSUPPORTED;
    }
    return hr;
}

VkPresentModeKHR SwapChain::ChoosePresentMode(UINT interval) const {
    if (interval > 0 || !surface)
        return VK_PRESENT_MODE_FIFO_KHR;
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->PhysicalDevice(), surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->PhysicalDevice(), surface, &count, modes.data());
    for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR})
        if (std::find(modes.begin(), modes.end(), wanted) != modes.end())
            return wanted;
    return VK_PRESENT_MODE_FIFO_KHR;
}

// A surface lost while the swap chain is in use ends its presentation (LoseSurface) with no line of its
// own; at creation, the failure is the creation's.
HRESULT SwapChain::CheckSurfaceCall(VkResult result, const char* call) {
    if (result != VK_ERROR_SURFACE_LOST_KHR || !backBuffer)
        return CheckVk(result, call);
    LoseSurface(call);
    return HResultFromVk(result);
}

void SwapChain::LoseSurface(const char* call) {
    if (surfaceLost)
        return;
    // The Vulkan swap chain stays until this object goes: nothing uses it again, and its destruction
    // could wait on a presentation engine whose window is gone.
    surfaceLost = true;
    direct = false;
    rova::user32::ReportWindowLost(window,
                                   (std::string(call) + " returned VK_ERROR_SURFACE_LOST_KHR").c_str());
}

HRESULT SwapChain::CreateSwapchain() {
    VkSurfaceCapabilitiesKHR caps;
    HRESULT hr =
        CheckSurfaceCall(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->PhysicalDevice(), surface, &caps),
                         "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    if (FAILED(hr))
        return hr;
    std::uint32_t count = 0;
    hr = CheckSurfaceCall(
        vkGetPhysicalDeviceSurfaceFormatsKHR(device->PhysicalDevice(), surface, &count, nullptr),
        "vkGetPhysicalDeviceSurfaceFormatsKHR");
    if (FAILED(hr))
        return hr;
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->PhysicalDevice(), surface, &count, formats.data());
    if (formats.empty())
        return DXGI_ERROR_UNSUPPORTED;
    // The back buffer's own format where offered, else an 8-bit UNORM one the blit converts into.
    const VkFormat wanted = VulkanFormat(desc.Format);
    VkSurfaceFormatKHR chosen = formats[0];
    for (const VkSurfaceFormatKHR& f : formats)
        if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM)
            chosen = f;
    for (const VkSurfaceFormatKHR& f : formats)
        if (f.format == wanted)
            chosen = f;

    extent = caps.currentExtent;
    if (extent.width == 0xffffffffu)
        extent = {std::clamp(desc.Width, caps.minImageExtent.width, caps.maxImageExtent.width),
                  std::clamp(desc.Height, caps.minImageExtent.height, caps.maxImageExtent.height)};
    if (extent.width == 0 || extent.height == 0) {
        DestroySwapchain(); // minimised: frames are rendered but not shown until the window returns
        recreate = true;
        return S_OK;
    }
    std::uint32_t imageCount = std::max(caps.minImageCount + 1, 2u);
    if (caps.maxImageCount != 0)
        imageCount = std::min(imageCount, caps.maxImageCount);
    VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    capturable = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    if (capturable)
        usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    presentMode = ChoosePresentMode(syncInterval);

    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface;
    info.minImageCount = imageCount;
    info.imageFormat = chosen.format;
    info.imageColorSpace = chosen.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = usage & caps.supportedUsageFlags;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                              ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                              : static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha &
                                                                         -caps.supportedCompositeAlpha);
    info.presentMode = presentMode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = swapchain;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    hr = CheckSurfaceCall(vkCreateSwapchainKHR(device->Handle(), &info, nullptr, &created),
                          "vkCreateSwapchainKHR");
    DestroySwapchain(); // retired by the call, even where it failed
    if (FAILED(hr))
        return hr;
    PathCounts& paths = Paths();
    ++paths.swapchainsCreated;
    paths.swapchainsRecreated += info.oldSwapchain != VK_NULL_HANDLE;
    paths.surfaceFormat = chosen.format;
    paths.presentMode = presentMode;
    paths.imageCount = imageCount;
    swapchain = created;
    surfaceFormat = chosen.format;
    direct = surfaceFormat == wanted && extent.width == desc.Width && extent.height == desc.Height;

    vkGetSwapchainImagesKHR(device->Handle(), swapchain, &count, nullptr);
    std::vector<VkImage> handles(count);
    vkGetSwapchainImagesKHR(device->Handle(), swapchain, &count, handles.data());
    for (VkImage image : handles) {
        ImageState state;
        state.image = image;
        state.format = surfaceFormat;
        state.aspect = VK_IMAGE_ASPECT_COLOR_BIT;
        state.width = extent.width;
        state.height = extent.height;
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = surfaceFormat;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (SUCCEEDED(hr))
            hr = CheckVk(vkCreateImageView(device->Handle(), &view, nullptr, &state.view),
                         "vkCreateImageView");
        images.push_back(state);
        VkSemaphore semaphore = VK_NULL_HANDLE;
        VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        if (SUCCEEDED(hr))
            hr = CheckVk(vkCreateSemaphore(device->Handle(), &semaphoreInfo, nullptr, &semaphore),
                         "vkCreateSemaphore");
        presentSemaphores.push_back(semaphore);
    }
    recreate = false;
    if (SUCCEEDED(hr) && !direct && !ownImage.image)
        hr = CreateOwnImage();
    return hr;
}

void SwapChain::DestroySwapchain() {
    for (ImageState& image : images)
        if (image.view)
            vkDestroyImageView(device->Handle(), image.view, nullptr);
    for (VkSemaphore semaphore : presentSemaphores)
        if (semaphore)
            vkDestroySemaphore(device->Handle(), semaphore, nullptr);
    images.clear();
    presentSemaphores.clear();
    if (swapchain)
        vkDestroySwapchainKHR(device->Handle(), swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
    direct = false;
    acquiredFrame = 0;
}

HRESULT SwapChain::CreateOwnImage() {
    const VkFormat format = VulkanFormat(desc.Format);
    // For an sRGB surface the image is read as sRGB by the blit, which then writes the same bytes; the
    // program renders through a view in the back buffer's own format.
    const VkFormat twin = SrgbTwin(format);
    ownSrgb = IsSrgb(surfaceFormat) && twin != VK_FORMAT_UNDEFINED;
    if (IsSrgb(surfaceFormat) && !ownSrgb)
        LogOnce("the window's surface offers sRGB formats only: the back buffer's colours are encoded");
    HRESULT hr = CreateImage(*device, ownSrgb ? twin : format, desc.Width, desc.Height,
                             VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                             &ownMemory, ownSrgb && twin != format ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0);
    if (FAILED(hr))
        return hr;
    ownImage = ImageState{};
    ownImage.image = ownMemory.image;
    ownImage.format = format;
    ownImage.aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    ownImage.width = desc.Width;
    ownImage.height = desc.Height;
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = ownImage.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return CheckVk(vkCreateImageView(device->Handle(), &view, nullptr, &ownImage.view), "vkCreateImageView");
}

SwapChain::~SwapChain() {
    if (ImmediateContext* immediate = device->Immediate())
        immediate->WaitIdle(); // the images may still be in use by frames in flight
    if (backBuffer) {
        backBuffer->DetachSwapChain();
        backBuffer->Release();
    }
    DestroySwapchain();
    if (ownImage.view)
        vkDestroyImageView(device->Handle(), ownImage.view, nullptr);
    DestroyImage(*device, &ownMemory);
    for (VkSemaphore semaphore : acquireSemaphores)
        if (semaphore)
            vkDestroySemaphore(device->Handle(), semaphore, nullptr);
    if (surface)
        vkDestroySurfaceKHR(device->GetInstance()->Handle(), surface, nullptr);
    factory->Release();
}

HRESULT SwapChain::GetParent(REFIID riid, void** ppParent) {
    return factory->QueryInterface(riid, ppParent);
}

HRESULT SwapChain::GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) {
    if (!ppSurface)
        return DXGI_ERROR_INVALID_CALL;
    *ppSurface = nullptr;
    // With the discard effect only buffer 0 can be reached.
    if (Buffer != 0 && desc.SwapEffect == DXGI_SWAP_EFFECT_DISCARD)
        return DXGI_ERROR_INVALID_CALL;
    if (Buffer >= desc.BufferCount)
        return DXGI_ERROR_INVALID_CALL;
    return backBuffer->QueryInterface(riid, ppSurface);
}

HRESULT SwapChain::Present(UINT SyncInterval, UINT) {
    if (SyncInterval > 4)
        return DXGI_ERROR_INVALID_CALL;
    // Also on a lost device the frame is ended (and dropped), so that recording starts afresh.
    if (surface && !surfaceLost && ChoosePresentMode(SyncInterval) != presentMode) {
        syncInterval = SyncInterval;
        recreate = true;
    }
    return device->Immediate()->EndFrame(this);
}

// --- during a frame -----------------------------------------------------------------------------------

bool SwapChain::Acquire() {
    ImmediateContext* immediate = device->Immediate();
    const std::uint64_t frame = immediate->FrameSerial();
    immediate->NoteSwapChainUse();
    if (acquiredFrame == frame)
        return true;
    if (device->Lost() || surfaceLost || unacquiredFrame == frame)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (recreate || !swapchain) {
            immediate->WaitIdle();
            if (FAILED(CreateSwapchain()) || !swapchain)
                return false;
        }
        std::uint32_t index = 0;
        const VkResult result =
            vkAcquireNextImageKHR(device->Handle(), swapchain, UINT64_MAX,
                                  acquireSemaphores[immediate->FrameSlot()], VK_NULL_HANDLE, &index);
        switch (result) {
        case VK_SUCCESS:
            TakeImage(index);
            return true;
        case VK_SUBOPTIMAL_KHR: // an image all the same; the swap chain is rebuilt after this frame
            recreate = true;
            TakeImage(index);
            return true;
        case VK_NOT_READY: // no image now (out of spec without a time limit, yet drivers do), nor a
        case VK_TIMEOUT:   // signal on the semaphore: this frame is not shown, the next one asks again
            unacquiredFrame = frame;
            return false;
        case VK_ERROR_OUT_OF_DATE_KHR:
            recreate = true;
            continue;
        case VK_ERROR_SURFACE_LOST_KHR:
            LoseSurface("vkAcquireNextImageKHR");
            return false;
        case VK_ERROR_DEVICE_LOST:
            device->MarkLost("vkAcquireNextImageKHR");
            return false;
        default:
            if (result > 0) { // a status no version of Vulkan gives here: no image can be assumed
                unacquiredFrame = frame;
                LogOnce("vkAcquireNextImageKHR returned a status it does not document: frames go unshown");
            } else {
                CheckVk(result, "vkAcquireNextImageKHR");
            }
            return false;
        }
    }
    return false;
}

void SwapChain::TakeImage(std::uint32_t index) {
    acquiredIndex = index;
    acquiredFrame = device->Immediate()->FrameSerial();
    ImageState& image = images[index];
    image.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    image.stages = kAcquireStages;
    image.access = 0;
}

ImageState* SwapChain::CurrentImage() {
    if (direct && Acquire() && direct)
        return &images[acquiredIndex];
    if (!ownImage.image && FAILED(CreateOwnImage()))
        return nullptr;
    return &ownImage;
}

void SwapChain::RecordCapture(VkCommandBuffer commands, ImageState& image) {
    if (!CaptureRequested())
        return;
    BufferMemory buffer;
    if (FAILED(CreateMappedBuffer(*device, VkDeviceSize(image.width) * image.height * 4,
                                  VK_BUFFER_USAGE_TRANSFER_DST_BIT, &buffer)))
        return;
    Transition(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
               VK_ACCESS_TRANSFER_READ_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {image.width, image.height, 1};
    vkCmdCopyImageToBuffer(commands, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.buffer, 1,
                           &region);
    VkMemoryBarrier toHost{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost,
                         0, nullptr, 0, nullptr);
    RegisterCapture(device, buffer, image.width, image.height, image.format);
}

PresentPlan SwapChain::RecordPresent(VkCommandBuffer commands, std::uint64_t frameSerial) {
    PresentPlan plan;
    const bool renderedDirect = direct && acquiredFrame == frameSerial;
    if (!renderedDirect) {
        if (!ownImage.image && FAILED(CreateOwnImage()))
            return plan;
        const bool shown = surface && Acquire(); // false: no window to show it in, or no image now
        if (!shown || !capturable)
            RecordCapture(commands, ownImage);
        if (!shown)
            return plan;
        ImageState& target = images[acquiredIndex];
        Transition(commands, ownImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                   VK_ACCESS_TRANSFER_READ_BIT);
        Transition(commands, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                   VK_ACCESS_TRANSFER_WRITE_BIT);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        blit.srcOffsets[1] = {static_cast<std::int32_t>(ownImage.width),
                              static_cast<std::int32_t>(ownImage.height), 1};
        blit.dstSubresource = blit.srcSubresource;
        blit.dstOffsets[1] = {static_cast<std::int32_t>(target.width),
                              static_cast<std::int32_t>(target.height), 1};
        const VkFilter filter = ownImage.width == target.width && ownImage.height == target.height
                                    ? VK_FILTER_NEAREST
                                    : VK_FILTER_LINEAR;
        vkCmdBlitImage(commands, ownImage.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, filter);
        ++Paths().framesBlitted;
        Paths().framesSrgbBlitted += ownSrgb && IsSrgb(surfaceFormat);
        if (capturable)
            RecordCapture(commands, target); // what the window shows
    } else {
        ++Paths().framesDirect;
        RecordCapture(commands, images[acquiredIndex]);
    }
    ImageState& shown = images[acquiredIndex];
    Transition(commands, shown, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0);
    plan.wait = acquireSemaphores[device->Immediate()->FrameSlot()];
    plan.waitStages = kAcquireStages;
    plan.signal = presentSemaphores[acquiredIndex];
    plan.present = true;
    return plan;
}

// True once the frame is done with, shown or not; false where Present is to report a failure.
bool SwapChain::QueuePresent() {
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &presentSemaphores[acquiredIndex];
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain;
    info.pImageIndices = &acquiredIndex;
    const VkResult result = vkQueuePresentKHR(device->Queue(), &info);
    switch (result) {
    case VK_SUBOPTIMAL_KHR: // shown; rebuilt before the next acquire
    case VK_ERROR_OUT_OF_DATE_KHR:
        recreate = true;
        return true;
    case VK_ERROR_SURFACE_LOST_KHR: // the semaphore is still waited for; the frame is dropped
        LoseSurface("vkQueuePresentKHR");
        return true;
    case VK_ERROR_DEVICE_LOST:
        device->MarkLost("vkQueuePresentKHR");
        return false;
    default:
        return SUCCEEDED(CheckVk(result, "vkQueuePresentKHR"));
    }
}

} // namespace rova::d3d11::vulkan
