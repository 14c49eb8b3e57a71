// The program's own drawing (gameLoop: GraphicsDevice, CubeRenderer, the worker pool) on the Vulkan layer,
// checked by the pixels it presents at fixed animation times: placement of the grid, face colours,
// culling, and identical pictures in Immediate and Deferred mode, with either update method and with Burn
// CPU on or off. Also: adding and dropping deferred contexts between frames leaks nothing.
#include "ProgramFrames.h"
#include "Support.h"

#include "loop/GameLoop.h"

#include <algorithm>
#include <cstring>

namespace rova::test {
namespace {

constexpr unsigned kSize = 256;

class SystemTest : public VulkanTest {
protected:
    static void SetUpTestSuite() {
        window = CreateTestWindow(kSize, kSize);
        StartProgram(window);
    }

    // Draws one frame at animation time `seconds` with the given settings and returns its pixels.
    static d3d11::vulkan::CapturedImage Frame(double seconds, unsigned n, bool immediate,
                                              unsigned threads = 4, bool burn = false, bool map = false) {
        return ProgramFrame({seconds, n, immediate, threads, burn, map});
    }

    // Pixel of the world point (x, y, z) under the program's camera (eye at z = -5, 45 degrees), clamped
    // to the image.
    static void Project(float x, float y, float z, unsigned* px, unsigned* py) {
        const float scale = 1.0f / ((5.0f + z) * 0.41421356f);
        auto clamp = [](float v) { return static_cast<unsigned>(std::clamp(v, 0.0f, kSize - 1.0f)); };
        *px = clamp(kSize * 0.5f * (1.0f + x * scale));
        *py = clamp(kSize * 0.5f * (1.0f - y * scale));
    }

    static HWND window;
};
HWND SystemTest::window = nullptr;

bool Black(Rgb c) {
    return c.r == 0 && c.g == 0 && c.b == 0;
}

// At time 0 nothing is turned: the one cube of edge 2 shows its front face z = -1 only (the side faces
// are back faces from the eye): blue, green, magenta and yellow corners around a grey centre.
TEST_F(SystemTest, OneCubeAtTheCentreShowsItsFrontFace) {
    for (bool immediate : {true, false}) {
        const auto image = Frame(0.0, 1, immediate);
        ASSERT_EQ(image.width, kSize);
        unsigned x0, y0, x1, y1;
        Project(-0.9f, 0.9f, -1.0f, &x0, &y0);
        Project(0.9f, -0.9f, -1.0f, &x1, &y1);
        EXPECT_TRUE(Near(PixelAt(image, kSize / 2, kSize / 2), {128, 128, 128}, 6));
        EXPECT_TRUE(Near(PixelAt(image, x0, y0), {13, 13, 230}, 20)) << Describe(PixelAt(image, x0, y0));
        EXPECT_TRUE(Near(PixelAt(image, x1, y0), {13, 230, 13}, 20)) << Describe(PixelAt(image, x1, y0));
        EXPECT_TRUE(Near(PixelAt(image, x0, y1), {230, 13, 230}, 20)) << Describe(PixelAt(image, x0, y1));
        EXPECT_TRUE(Near(PixelAt(image, x1, y1), {230, 230, 13}, 20)) << Describe(PixelAt(image, x1, y1));
        unsigned edge, unused;
        Project(1.05f, 0, -1.0f, &edge, &unused);
        EXPECT_TRUE(Black(PixelAt(image, edge, kSize / 2))) << "beside the cube";
    }
}

// N = 2: four cubes of edge 1 centred at (+-1, +-1): their front-face centres are grey, the middle of
// the image between them black.
TEST_F(SystemTest, FourCubesSitInTheFourQuadrants) {
    const auto image = Frame(0.0, 2, true);
    for (float cx : {-1.0f, 1.0f}) {
        for (float cy : {-1.0f, 1.0f}) {
            unsigned x, y;
            Project(cx, cy, -0.5f, &x, &y);
            EXPECT_TRUE(Near(PixelAt(image, x, y), {128, 128, 128}, 8))
                << cx << "," << cy << ": " << Describe(PixelAt(image, x, y));
        }
    }
    EXPECT_TRUE(Black(PixelAt(image, kSize / 2, kSize / 2)));
    EXPECT_TRUE(Black(PixelAt(image, kSize / 2, 20)));
    EXPECT_TRUE(Black(PixelAt(image, 20, kSize / 2)));
}

// Turned cubes stay inside the square from -2 to 2 whatever N is: the outermost centres sit half a cell
// (2/N) inside its edge and a cube reaches at most sqrt(3)/N from its centre, toward the eye too.
TEST_F(SystemTest, NothingIsDrawnOutsideTheGridSquare) {
    for (unsigned n : {4u, 5u, 64u}) {
        const auto image = Frame(3.0, n, n % 2 == 0);
        unsigned left, top, right, bottom;
        const float reach = 2.0f - 2.0f / n + 1.7321f / n;
        Project(-reach, reach, -1.7321f / n, &left, &top);
        Project(reach, -reach, -1.7321f / n, &right, &bottom);
        std::size_t lit = 0, outside = 0;
        for (unsigned y = 0; y < kSize; ++y) {
            for (unsigned x = 0; x < kSize; ++x) {
                const bool inside = x >= left && x <= right && y >= top && y <= bottom;
                const bool black = Black(PixelAt(image, x, y));
                lit += !black;
                outside += !inside && !black;
            }
        }
        EXPECT_EQ(outside, 0u) << "N = " << n;
        EXPECT_GT(lit, kSize * kSize / 20) << "N = " << n;
    }
}

TEST_F(SystemTest, DeferredFramesEqualImmediateFrames) {
    for (double seconds : {1.0, 3.0, 4.0, 12.0}) {
        const auto immediate = Frame(seconds, 16, true);
        for (unsigned threads : {1u, 3u, 4u, 12u}) {
            const auto deferred = Frame(seconds, 16, false, threads);
            EXPECT_EQ(CountDifferent(immediate, deferred), 0u) << "t = " << seconds << ", T = " << threads;
        }
    }
}

TEST_F(SystemTest, UpdateMethodAndBurnCpuDoNotChangeThePicture) {
    for (bool immediate : {true, false}) {
        const auto reference = Frame(4.0, 64, immediate, 4, false, false);
        EXPECT_EQ(CountDifferent(reference, Frame(4.0, 64, immediate, 4, false, true)), 0u) << "Map/Unmap";
        EXPECT_EQ(CountDifferent(reference, Frame(4.0, 64, immediate, 4, true, false)), 0u) << "Burn CPU";
        EXPECT_EQ(CountDifferent(reference, Frame(4.0, 64, immediate, 4, true, true)), 0u) << "both";
    }
}

// Up and Down between Deferred frames: contexts come and go; afterwards the layer holds no more objects
// than before and the arena pool has stopped growing.
TEST_F(SystemTest, AddingAndDroppingContextsLeaksNothing) {
    ID3D11Device* device = gameLoop.graphics.GetDevice();
    const auto reference = Frame(1.0, 8, false, 4);
    for (int warm = 0; warm < 3; ++warm)
        Frame(1.0, 8, false, 4);
    d3d11::vulkan::LayerStatistics before{};
    ASSERT_TRUE(d3d11::vulkan::GetLayerStatistics(device, &before));
    for (int round = 0; round < 3; ++round) {
        for (unsigned threads : {5u, 6u, 7u, 3u, 2u, 1u, 2u, 3u, 4u})
            EXPECT_EQ(CountDifferent(reference, Frame(1.0, 8, false, threads)), 0u) << "T = " << threads;
    }
    for (int settle = 0; settle < 3; ++settle)
        Frame(1.0, 8, false, 4);
    d3d11::vulkan::LayerStatistics after{};
    ASSERT_TRUE(d3d11::vulkan::GetLayerStatistics(device, &after));
    // Each arena embeds its command-list object; more contexts at once may have left more pooled arenas.
    EXPECT_EQ(after.liveObjects - static_cast<std::int64_t>(after.arenas),
              before.liveObjects - static_cast<std::int64_t>(before.arenas));
    EXPECT_LE(after.arenas, before.arenas + 8) << "arenas are recycled, not made per frame";
    for (unsigned i = 0; i < gameLoop.graphics.GetDeferredContextCount(); ++i)
        EXPECT_EQ(*gameLoop.graphics.GetCommandListSlot(i), nullptr);
}

// Once warm, frames reuse the upload chunks and the host memory the driver recorded earlier frames in,
// whatever the mode and the thread count: the reserves stop growing, and the driver gives everything
// back at each reset.
TEST_F(SystemTest, RecordingMemoryIsReusedFrameAfterFrame) {
    ID3D11Device* device = gameLoop.graphics.GetDevice();
    auto cycle = [] {
        for (unsigned threads : {1u, 2u, 4u, 8u, 3u})
            for (int frame = 0; frame < 3; ++frame) {
                Frame(1.0 + frame * 0.1, 32, false, threads);
                Frame(1.0 + frame * 0.1, 32, true, threads);
            }
    };
    cycle();
    d3d11::vulkan::LayerStatistics before{};
    ASSERT_TRUE(d3d11::vulkan::GetLayerStatistics(device, &before));
    for (int round = 0; round < 3; ++round)
        cycle();
    d3d11::vulkan::LayerStatistics after{};
    ASSERT_TRUE(d3d11::vulkan::GetLayerStatistics(device, &after));
    EXPECT_GT(before.commandMemoryBytes, 0u) << "the driver records through the arenas' allocators";
    EXPECT_GT(before.uploadBytes, 0u);
    EXPECT_EQ(after.commandMemoryBytes, before.commandMemoryBytes);
    EXPECT_EQ(after.uploadBytes, before.uploadBytes);
    EXPECT_EQ(after.heapCommandPools, 0u);
}

} // namespace
} // namespace rova::test
