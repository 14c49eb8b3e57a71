// The raw Vulkan references draw the picture the program must draw: Direct3D's conventions (y up,
// clockwise front faces, back faces culled) visible in the face colours of one cube, the same image
// whichever way it is recorded (by the mirror on any number of threads, by every rung of the ladder),
// the very image ROVA presents for the same settings and time, and no validation message while doing so.
#include "RovaRunner.h"
#include "VulkanReference.h"
#include "reference/LadderRung.h"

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
        reference = new VulkanReference;
        const char* validation = std::getenv("ROVA_VULKAN_VALIDATION");
        const bool validate = validation != nullptr && std::string(validation) == "1";
        const std::string shader = std::string(ROVA_SHADER_DIR) + "/Tutorial05.fx";
        std::string error;
        if (!reference->Create(kWidth, kHeight, shader, validate, &error)) {
            delete reference;
            reference = nullptr;
            FAIL() << error;
        }
        ladder = new ReferenceLadder;
        if (!ladder->Create(kWidth, kHeight, shader, validate, &error)) {
            delete ladder;
            ladder = nullptr;
            FAIL() << error;
        }
    }
    static void TearDownTestSuite() {
        if (reference != nullptr) {
            EXPECT_EQ(reference->Device().ValidationMessages(), 0u);
        }
        if (ladder != nullptr) {
            EXPECT_EQ(ladder->Device().ValidationMessages(), 0u);
        }
    }

    static std::vector<std::uint8_t> Draw(unsigned n, unsigned threads, bool burn, float time) {
        std::vector<std::uint8_t> image;
        ReferenceFrame frame{n, threads, burn, time, &camera};
        for (int i = 0; i < 3; ++i) // cycles through both frame slots
            reference->RenderFrame(frame);
        EXPECT_TRUE(reference->CaptureLastFrame(&image));
        EXPECT_EQ(image.size(), kWidth * kHeight * 4u);
        return image;
    }
    static std::vector<std::uint8_t> DrawRung(RungKind kind, const ReferenceFrame& frame) {
        std::vector<std::uint8_t> image;
        LadderRung& rung = ladder->Rung(kind);
        for (int i = 0; i < 3; ++i) // cycles through both frame slots
            rung.RenderFrame(frame);
        EXPECT_TRUE(rung.CaptureLastFrame(&image)) << RungName(kind);
        return image;
    }
    static Pixel At(const std::vector<std::uint8_t>& image, unsigned x, unsigned y) {
        const std::uint8_t* p = &image[(y * kWidth + x) * 4];
        return {p[0], p[1], p[2]};
    }

    static Camera camera;
    static VulkanReference* reference;
    static ReferenceLadder* ladder;
};

Camera ReferencePixelsTest::camera;
VulkanReference* ReferencePixelsTest::reference = nullptr;
ReferenceLadder* ReferencePixelsTest::ladder = nullptr;

TEST_F(ReferencePixelsTest, OneCubeShowsItsFrontFaceTheRightWayUp) {
    ASSERT_NE(reference, nullptr);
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
    ASSERT_NE(reference, nullptr);
    const float time = 1.234f;
    std::vector<std::uint8_t> single = Draw(7, 0, false, time);
    ASSERT_FALSE(single.empty());
    std::size_t lit = 0;
    for (std::size_t i = 0; i < single.size(); i += 4)
        lit += single[i] + single[i + 1] + single[i + 2] > 0;
    EXPECT_GT(lit, single.size() / 4 / 20); // the grid covers a good part of the target
    for (unsigned threads : {1u, 3u, 4u, 12u})
        EXPECT_EQ(Draw(7, threads, false, time), single) << threads << " threads";
    EXPECT_EQ(Draw(7, 0, true, time), single) << "Burn CPU";
    EXPECT_NE(Draw(7, 0, false, time + 0.5f), single) << "the cubes turn with time";
    ASSERT_NE(ladder, nullptr);
    for (RungKind kind : kRungs) {
        EXPECT_EQ(DrawRung(kind, {7, 0, false, time, &camera}), single) << RungName(kind);
        EXPECT_EQ(DrawRung(kind, {7, 0, true, time, &camera}), single) << RungName(kind) << ", Burn CPU";
    }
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
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(ladder, nullptr);
    std::filesystem::current_path(ROVA_SHADER_DIR); // the program reads Tutorial05.fx from here
    static RovaRunner runner; // draws into the process's gameLoop, which lives to the end
    RovaRunner* rova = &runner;
    std::string error;
    ASSERT_TRUE(rova->Initialize(Target::Offscreen, kWidth, kHeight, &error)) << error;
    const Combination combinations[] = {
        {Target::Offscreen, 7, Mode::Immediate, 1, Method::UpdateSubresource, false},
        {Target::Offscreen, 7, Mode::Deferred, 3, Method::MapUnmap, true},
        {Target::Offscreen, 16, Mode::Deferred, 4, Method::UpdateSubresource, false},
        {Target::Offscreen, 64, Mode::Immediate, 1, Method::MapUnmap, false},
    };
    for (const Combination& c : combinations) {
        rova->Apply(c);
        rova->RunFrame(); // a frame in flight before the captured one
        std::vector<std::uint8_t> presented;
        ASSERT_TRUE(rova->RunCapturedFrame(&presented, &error)) << error;
        ReferenceFrame frame{c.n, c.mode == Mode::Immediate ? 0 : c.threads, c.burn, rova->AnimationTime(),
                             &rova->GetCamera()};
        reference->RenderFrame(frame);
        std::vector<std::uint8_t> drawn;
        ASSERT_TRUE(reference->CaptureLastFrame(&drawn));
        ExpectSamePicture(presented, drawn,
                          std::string("mirror, ") + ModeName(c.mode) + " N=" + std::to_string(c.n));
        frame.threads = 0;
        for (RungKind kind : kRungs) {
            LadderRung& rung = ladder->Rung(kind);
            rung.RenderFrame(frame);
            ASSERT_TRUE(rung.CaptureLastFrame(&drawn));
            ExpectSamePicture(presented, drawn,
                              std::string(RungName(kind)) + ", " + ModeName(c.mode) +
                                  " N=" + std::to_string(c.n));
        }
    }
}

} // namespace
} // namespace rova::bench
