// One deferred context and one command-list slot per task of a Deferred frame. The two arrays change
// only on the main thread between frames, at their ends. A context that cannot be created is not
// appended, so the arrays may be shorter than threadCount: frame dispatch uses only the contexts that
// exist. Dropped contexts, and those left at destruction, are released: nothing uses them again.
#include "GraphicsDevice.h"

#include <cstdio>

GraphicsDevice::~GraphicsDevice() {
    for (ID3D11CommandList* commandList : commandLists)
        if (commandList)
            commandList->Release();
    for (ID3D11DeviceContext* context : deferredContexts)
        context->Release();
}

void GraphicsDevice::AddDeferredContexts(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        ID3D11DeviceContext* context = nullptr;
        HRESULT hr = device->CreateDeferredContext(0, &context);
        if (FAILED(hr) || !context) {
            std::fprintf(stderr, "rova: a deferred context could not be created (0x%08X); %u in use\n",
                         static_cast<unsigned>(hr), static_cast<unsigned>(deferredContexts.size()));
            continue;
        }
        deferredContexts.push_back(context);
        commandLists.push_back(nullptr);
    }
}

void GraphicsDevice::RemoveDeferredContext() {
    if (deferredContexts.empty()) // only after failed creations
        return;
    deferredContexts.back()->Release();
    deferredContexts.pop_back();
    commandLists.pop_back();
}
