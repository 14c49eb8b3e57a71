// The program's frames at fixed animation times, through the harness that drives gameLoop.
#include "ProgramFrames.h"

#include "Harness.h"
#include "Support.h"

#include <unistd.h>

namespace rova::test {

void StartProgram(HWND& window) {
    // The program compiles "Tutorial05.fx" from the working directory.
    ASSERT_EQ(chdir(ROVA_SHADER_DIR), 0);
    harness::Initialize(gameLoop, window, d3d11::Backend::Vulkan);
}

d3d11::vulkan::CapturedImage ProgramFrame(const FrameSettings& settings, bool capture) {
    harness::SetAnimationTime(gameLoop, settings.seconds);
    harness::ApplySettings(gameLoop, {.cubesPerSide = settings.n,
                                      .immediate = settings.immediate,
                                      .threads = settings.threads,
                                      .burnCpu = settings.burn,
                                      .method = settings.map ? harness::UploadMethod::MapUnmap
                                                             : harness::UploadMethod::UpdateSubresource});
    if (capture)
        d3d11::vulkan::RequestPresentCapture();
    gameLoop.Render();
    d3d11::vulkan::CapturedImage image;
    if (capture) {
        EXPECT_TRUE(TakeCapture(&image));
    }
    return image;
}

} // namespace rova::test
