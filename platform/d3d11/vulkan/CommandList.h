// ID3D11CommandList: what a deferred context recorded, in order: pieces of Vulkan secondary command
// buffers (each with the render targets it draws into) and clears, plus the final contents of the buffers
// it updated. It lives inside the recording arena that owns all of it, so finishing and releasing a list
// allocates nothing; the last Release retires the arena once the GPU is done with it.
#pragma once

#include "VulkanCommon.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace rova::d3d11::vulkan {

class Arena;

class CommandList final : public Child<ID3D11CommandList> {
public:
    CommandList(Device* owner, Arena* home) : Child(owner, DormantTag{}), arena(home) {}
    ~CommandList() override = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return QueryFor<ID3D11CommandList, ID3D11DeviceChild>(this, riid, ppvObject);
    }

    // Hands the list out with one COM reference (FinishCommandList).
    void HandOut() { Revive(); }
    Arena* GetArena() const { return arena; }

protected:
    void OnLastReference() override;

private:
    Arena* arena;
};

} // namespace rova::d3d11::vulkan
