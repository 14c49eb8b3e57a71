// The raw Vulkan renderer draws the picture the program must draw: Direct3D's conventions (y up,
// clockwise front faces, back faces culled) visible in the face colours of one cube, the same image
// whichever way it is recorded (every feed, inline or on any number of threads), the very image ROVA
// presents for the same settings and time, on the device ROVA's layer chose (their own, and ROVA's own
// lent to them, as the sweep draws them), and no validation message; and each frame's device time from
// its timestamps.
#include "measure/RovaRunner.h"
#include "platform/LayerHooks.h"
#include "reference/RawRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace rova::bench {
namespace {

constexpr unsigned kWidth = 160, kHeight = 120;

struct Pixel {
    int r, g, b;
};

class ReferencePixelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        camera.eye = MakeVector(0, 0, -camera.distance, 0);
        camera.at = MakeVector(0, 0, 0, 0);
        camera.up = MakeVector(0, 1, 0, 0);
        camera.UpdateView();
        camera.UpdateProjection(kWidth, kHeight);
        const char* validation = std::getenv("ROVA_VULKAN_VALIDATION");
        const bool validate = validation != nullptr && std::string(validation) == "1";
        const std::string shader = std::string(ROVA_SHADER_DIR) + "/Tutorial05.fx";
        std::string error;
        DeviceDescription layerDevice;
        ASSERT_TRUE(DescribeDefaultLayerDevice(&layerDevice, &error)) << error;
        device = new ReferenceDevice;
        ASSERT_TRUE(device->Create(validate, layerDevice, &error)) << error;
        EXPECT_EQ(device->Identity().uuid, layerDevice.uuid);
        EXPECT_EQ(device->Identity().name, layerDevice.name);
        for (Feed feed : kFeeds) {
            renderers[static_cast<int>(feed)] = new RawRenderer(feed);
            ASSERT_TRUE(renderers[static_cast<int>(feed)]->Create(*device, kWidth, kHeight, shader, &error))
                << error;
        }
    }
    static void TearDownTestSuite() {
        if (device != nullptr) {
            EXPECT_EQ(device->ValidationMessages(), 0u);
        }
    }
    static RawRenderer& Of(Feed feed) { return *renderers[static_cast<int>(feed)]; }

    static std::vector<std::uint8_t> Draw(unsigned n, unsigned threads, bool burn, float time,
                                          Feed feed = Feed::DynamicOffset) {
        std::vector<std::uint8_t> image;
        ReferenceFrame frame{.n = n, .threads = threads, .burnCpu = burn, .time = time, .camera = &camera};
        for (int i = 0; i < 3; ++i) // cycles through both frame slots
            Of(feed).RenderFrame(frame);
        EXPECT_TRUE(Of(feed).CaptureLastFrame(&image)) << FeedName(feed);
        EXPECT_EQ(image.size(), kWidth * kHeight * 4u);
        return image;
    }
    static Pixel At(const std::vector<std::uint8_t>& image, unsigned x, unsigned y) {
        const std::uint8_t* p = &image[(y * kWidth + x) * 4];
        return {p[0], p[1], p[2]};
    }

    static constexpr Feed kFeeds[] = {Feed::DynamicOffset, Feed::PushConstants, Feed::Instanced};
    static Camera camera;
    static ReferenceDevice* device; // kept to the end of the process, as the renderers on it
    static RawRenderer* renderers[3];
};

Camera ReferencePixelsTest::camera;
ReferenceDevice* ReferencePixelsTest::device = nullptr;
RawRenderer* ReferencePixelsTest::renderers[3] = {};

TEST_F(ReferencePixelsTest, OneCubeShowsItsFrontFaceTheRightWayUp) {
    ASSERT_NE(renderers[2], nullptr);
    std::vector<std::uint8_t> image = Draw(1, 0, false, 0.0f);
    ASSERT_FALSE(image.empty());
    unsigned left = kWidth, right = 0, top = kHeight, bottom = 0;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            Pixel p = At(image, x, y);
            if (p.r + p.g + p.b > 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    ASSERT_LT(left, right);
    // Unrotated, the cube shows only its front face (z = -1), a square centred in the target.
    EXPECT_NEAR((left + right) / 2.0, kWidth / 2.0, 1.0);
    EXPECT_NEAR((top + bottom) / 2.0, kHeight / 2.0, 1.0);
    EXPECT_NEAR(right - left, bottom - top, 1.0);
    EXPECT_EQ(At(image, 0, 0).r + At(image, 0, 0).g + At(image, 0, 0).b, 0); // cleared to black
    unsigned inset = (right - left) / 10;
    Pixel topLeft = At(image, left + inset, top + inset);         // vertex 0, blue
    Pixel topRight = At(image, right - inset, top + inset);       // vertex 1, green
    Pixel bottomLeft = At(image, left + inset, bottom - inset);   // vertex 4, magenta
    Pixel bottomRight = At(image, right - inset, bottom - inset); // vertex 5, yellow
    EXPECT_GT(topLeft.b, 180);
    EXPECT_LT(topLeft.r + topLeft.g, 80);
    EXPECT_GT(topRight.g, 180);
    EXPECT_LT(topRight.r + topRight.b, 80);
    EXPECT_GT(bottomLeft.r, 180);
    EXPECT_GT(bottomLeft.b, 180);
    EXPECT_LT(bottomLeft.g, 40);
    EXPECT_GT(bottomRight.r, 180);
    EXPECT_GT(bottomRight.g, 180);
    EXPECT_LT(bottomRight.b, 40);
}

TEST_F(ReferencePixelsTest, SameImageHoweverItIsRecorded) {
    ASSERT_NE(renderers[2], nullptr);
    const float time = 1.234f;
    std::vector<std::uint8_t> single = Draw(7, 0, false, time);
    ASSERT_FALSE(single.empty());
    std::size_t lit = 0;
    for (std::size_t i = 0; i < single.size(); i += 4)
        lit += single[i] + single[i + 1] + single[i + 2] > 0;
    EXPECT_GT(lit, single.size() / 4 / 20); // the grid covers a good part of the target
    for (unsigned threads : {1u, 3u, 4u, 12u})
        for (Feed feed : {Feed::DynamicOffset, Feed::PushConstants})
            EXPECT_EQ(Draw(7, threads, false, time, feed), single)
                << threads << " threads, " << FeedName(feed);
    EXPECT_EQ(Draw(7, 0, true, time), single) << "Burn CPU";
    EXPECT_NE(Draw(7, 0, false, time + 0.5f), single) << "the cubes turn with time";
    for (Feed feed : kFeeds) {
        EXPECT_EQ(Draw(7, 0, false, time, feed), single) << FeedName(feed);
        EXPECT_EQ(Draw(7, 0, true, time, feed), single) << FeedName(feed) << ", Burn CPU";
    }
}

// Every frame of a bracketed turn gets the device's time once its fence has been waited for, inline or in
// bands; a turn not bracketed writes none and keeps the bracketed turn's (--trace's turn takes them), a
// new bracketed turn forgets them, and a capture is not a frame.
TEST_F(ReferencePixelsTest, EachFrameHasItsDeviceTime) {
    ASSERT_NE(renderers[2], nullptr);
    ASSERT_GT(device->TimestampValidBits(), 0u) << "lavapipe's queue has timestamps";
    for (Feed feed : kFeeds) {
        for (unsigned threads : {0u, 4u}) {
            SCOPED_TRACE(std::string(FeedName(feed)) + ", T " + std::to_string(threads));
            RawRenderer& renderer = Of(feed);
            ReferenceFrame frame{.n = 16, .threads = threads, .camera = &camera};
            ASSERT_TRUE(renderer.TimeDevice(true));
            renderer.StartTurn();
            for (int k = 0; k < 5; ++k) { // more frames than slots: each slot read when it is reused
                frame.time = static_cast<float>(k) / 60;
                renderer.RenderFrame(frame);
            }
            renderer.Drain();
            renderer.TimeDevice(false);
            std::vector<double> times;
            for (std::size_t k = 0; k < 5; ++k) {
                times.push_back(renderer.DeviceSeconds(k));
                EXPECT_GT(times.back(), 0) << "frame " << k;
                EXPECT_LT(times.back(), 10) << "ticks scaled by the period";
            }
            EXPECT_LT(renderer.DeviceSeconds(5), 0) << "not drawn";
            renderer.StartTurn();
            for (int k = 0; k < 3; ++k)
                renderer.RenderFrame(frame);
            renderer.Drain();
            std::vector<std::uint8_t> image;
            ASSERT_TRUE(renderer.CaptureLastFrame(&image));
            for (std::size_t k = 0; k < 5; ++k)
                EXPECT_EQ(renderer.DeviceSeconds(k), times[k])
                    << "kept through a turn not bracketed, frame " << k;
            ASSERT_TRUE(renderer.TimeDevice(true));
            renderer.StartTurn();
            EXPECT_LT(renderer.DeviceSeconds(0), 0) << "a new bracketed turn starts with none";
            EXPECT_LT(renderer.DeviceSeconds(FrameTimestamps::kTurnFrames + 1), 0);
            renderer.TimeDevice(false);
        }
    }
}

// The counter's valid bits (a wrap between the two counts its distance) and the period; no bits, no time.
TEST(TimestampSecondsTest, ValidBitsAndPeriod) {
    const struct {
        std::uint64_t begin, end;
        std::uint32_t bits;
        float periodNs;
        double seconds;
    } cases[] = {
        {1000, 3000, 64, 1.0f, 2e-6},
        {1000, 3000, 64, 2.5f, 5e-6},
        {1000, 3000, 36, 1.0f, 2e-6},
        {(1ull << 36) - 100, 50, 36, 1.0f, 150e-9},             // wrapped at 36 bits
        {~0ull - 9, 10, 64, 1.0f, 20e-9},                       // wrapped at 64
        {(1ull << 40) | 5, (1ull << 41) | 25, 32, 1.0f, 20e-9}, // bits above the valid ones ignored
        {1000, 3000, 0, 1.0f, -1},                              // a queue without timestamps
        {1000, 3000, 64, 0.0f, -1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TimestampSeconds(c.begin, c.end, c.bits, c.periodNs), c.seconds, 1e-15)
            << c.begin << " to " << c.end << " at " << c.bits << " bits";
}

// Alpha aside: the swap chain's alpha is not part of the picture.
void ExpectSamePicture(const std::vector<std::uint8_t>& presented, const std::vector<std::uint8_t>& drawn,
                       const std::string& what) {
    ASSERT_EQ(presented.size(), drawn.size()) << what;
    std::size_t differing = 0, first = presented.size(), lit = 0;
    for (std::size_t i = 0; i < presented.size(); i += 4) {
        lit += presented[i] + presented[i + 1] + presented[i + 2] > 0;
        if (std::memcmp(&presented[i], &drawn[i], 3) != 0) {
            first = std::min(first, i / 4);
            ++differing;
        }
    }
    EXPECT_GT(lit, presented.size() / 4 / 20) << "ROVA drew the cubes";
    EXPECT_EQ(differing, 0u) << what << ": first at (" << first % kWidth << ", " << first / kWidth << ")";
}

TEST_F(ReferencePixelsTest, AgreesWithRovaPixelForPixel) {
    ASSERT_NE(renderers[2], nullptr);
    std::filesystem::current_path(ROVA_SHADER_DIR); // the program reads Tutorial05.fx from here
    static RovaRunner runner; // draws into the process's gameLoop, which lives to the end
    RovaRunner* rova = &runner;
    std::string error;
    ASSERT_TRUE(rova->Initialize(Target::Offscreen, kWidth, kHeight, &error)) << error;
    const Combination combinations[] = {
        {.target = Target::Offscreen,
         .n = 7,
         .mode = Mode::Immediate,
         .threads = 0,
         .method = Method::UpdateSubresource,
         .burn = false},
        {.target = Target::Offscreen,
         .n = 7,
         .mode = Mode::Deferred,
         .threads = 3,
         .method = Method::MapUnmap,
         .burn = true},
        {.target = Target::Offscreen,
         .n = 16,
         .mode = Mode::Deferred,
         .threads = 4,
         .method = Method::UpdateSubresource,
         .burn = false},
        {.target = Target::Offscreen,
         .n = 64,
         .mode = Mode::Immediate,
         .threads = 0,
         .method = Method::MapUnmap,
         .burn = false},
    };
    DeviceDescription rovaDevice;
    ASSERT_TRUE(rova->Describe(&rovaDevice));
    EXPECT_EQ(rovaDevice.uuid, device->Identity().uuid) << "the references draw on ROVA's own device";
    for (const Combination& c : combinations) {
        rova->Apply(c);
        const double time = 0.81;
        rova->RunFrameAt(time); // a frame in flight before the captured one
        std::vector<std::uint8_t> presented;
        ASSERT_TRUE(rova->RunCapturedFrameAt(time, &presented, &error)) << error;
        for (Feed feed : kFeeds) {
            const unsigned threads = feed == Feed::Instanced ? 0 : c.threads;
            ReferenceFrame frame{.n = c.n,
                                 .threads = threads,
                                 .burnCpu = c.burn,
                                 .time = static_cast<float>(time),
                                 .camera = &rova->GetCamera()};
            Of(feed).RenderFrame(frame);
            std::vector<std::uint8_t> drawn;
            ASSERT_TRUE(Of(feed).CaptureLastFrame(&drawn));
            ExpectSamePicture(presented, drawn,
                              std::string(FeedName(feed)) + ", " + ModeName(c.mode) +
                                  " N=" + std::to_string(c.n));
        }
    }
}

// As the sweep draws them: on ROVA's own Vulkan device and queue, their frames between ROVA's. The lent
// device is the layer's, and nothing of it goes with the references.
TEST(SharedDeviceTest, TheReferencesDrawOnRovasOwnDeviceAndLeaveItWhole) {
    std::filesystem::current_path(ROVA_SHADER_DIR);
    static RovaRunner runner; // draws into the process's gameLoop, which lives to the end
    std::string error;
    ASSERT_TRUE(runner.Initialize(Target::Offscreen, kWidth, kHeight, &error)) << error;
    SharedDevice shared;
    ASSERT_TRUE(LendLayerDevice(runner.Loop().graphics.GetDevice(), &shared));
    EXPECT_FALSE(LendLayerDevice(nullptr, &shared));
    const Combination c{.target = Target::Offscreen,
                        .n = 16,
                        .mode = Mode::Deferred,
                        .threads = 4,
                        .method = Method::UpdateSubresource,
                        .burn = false};
    runner.Apply(c);
    const double time = 0.37;
    runner.RunFrameAt(time);
    std::vector<std::uint8_t> presented;
    ASSERT_TRUE(runner.RunCapturedFrameAt(time, &presented, &error)) << error;
    {
        ReferenceDevice device;
        ASSERT_TRUE(device.Adopt(shared, &error)) << error;
        EXPECT_TRUE(device.Shared());
        EXPECT_EQ(device.Device(), shared.device);
        EXPECT_EQ(device.Queue(), shared.queue);
        DeviceDescription rovaDevice;
        ASSERT_TRUE(runner.Describe(&rovaDevice));
        EXPECT_EQ(device.Identity().uuid, rovaDevice.uuid);
        RawRenderer lean(Feed::DynamicOffset);
        ASSERT_TRUE(
            lean.Create(device, kWidth, kHeight, std::string(ROVA_SHADER_DIR) + "/Tutorial05.fx", &error))
            << error;
        const ReferenceFrame frame{
            .n = c.n, .threads = c.threads, .time = static_cast<float>(time), .camera = &runner.GetCamera()};
        for (int turn = 0; turn < 3; ++turn) { // turns on the one queue, each side's frames in flight
            for (int i = 0; i < 3; ++i)
                runner.RunFrameAt(time);
            runner.WaitForFrames();
            for (int i = 0; i < 3; ++i)
                lean.RenderFrame(frame);
            lean.Drain();
        }
        std::vector<std::uint8_t> drawn;
        ASSERT_TRUE(lean.CaptureLastFrame(&drawn));
        ExpectSamePicture(presented, drawn, "lean on ROVA's device");
    }
    std::vector<std::uint8_t> after;
    ASSERT_TRUE(runner.RunCapturedFrameAt(time, &after, &error)) << error;
    EXPECT_FALSE(runner.DeviceLost());
    ExpectSamePicture(presented, after, "ROVA once the references are gone");
}

} // namespace
} // namespace rova::bench
