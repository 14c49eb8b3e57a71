// The end of the program when its graphics device is lost: Present reports the removal, the device says
// why. Nothing is recreated: the program ends, through the quit message, with a non-zero exit code.
#include "GameLoop.h"

#include <cstdio>

namespace {

struct RemovalCode {
    HRESULT code;
    const char* name;
    const char* meaning; // completes "the graphics device ..."
};

constexpr RemovalCode removalCodes[] = {
    {DXGI_ERROR_DEVICE_HUNG, "DXGI_ERROR_DEVICE_HUNG", "stopped responding"},
    {DXGI_ERROR_DEVICE_REMOVED, "DXGI_ERROR_DEVICE_REMOVED", "was removed, or its driver was updated"},
    {DXGI_ERROR_DEVICE_RESET, "DXGI_ERROR_DEVICE_RESET", "was reset after a command it could not run"},
    {DXGI_ERROR_DRIVER_INTERNAL_ERROR, "DXGI_ERROR_DRIVER_INTERNAL_ERROR", "failed inside its driver"},
    {DXGI_ERROR_INVALID_CALL, "DXGI_ERROR_INVALID_CALL", "was lost"},
    {S_OK, "S_OK", "was lost"},
};

const RemovalCode* FindRemovalCode(HRESULT code) {
    for (const RemovalCode& known : removalCodes)
        if (known.code == code)
            return &known;
    return nullptr;
}

} // namespace

void GameLoop::OnPresented(HRESULT result) {
    if (result != DXGI_ERROR_DEVICE_REMOVED && result != DXGI_ERROR_DEVICE_RESET)
        return;
    deviceRemoved = true;
    const RemovalCode* presented = FindRemovalCode(result);
    const HRESULT reason = graphics.GetDevice()->GetDeviceRemovedReason();
    if (const RemovalCode* known = FindRemovalCode(reason))
        std::fprintf(stderr, "rova: the graphics device %s (%s; Present returned %s); the program ends\n",
                     known->meaning, known->name, presented->name);
    else
        std::fprintf(stderr,
                     "rova: the graphics device was lost (0x%08X; Present returned %s); the program ends\n",
                     static_cast<unsigned>(reason), presented->name);
    PostQuitMessage(ExitDeviceRemoved);
}
