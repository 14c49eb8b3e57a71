// Pixels through the layer with a small program of our own: clears, the cube's face colours, culling of
// back faces, depth order, the same picture from deferred contexts, and buffer contents across frames.
#include "Support.h"

#include <thread>

namespace rova::test {
namespace {

const FLOAT kBlack[4] = {0, 0, 0, 1};

class LayerTest : public VulkanTest {};

void ClearTargets(Target& target, const FLOAT* color = kBlack) {
    target.context->ClearRenderTargetView(target.renderTarget, color);
    target.context->ClearDepthStencilView(target.depth, D3D11_CLEAR_DEPTH, 1.0f, 0);
}

TEST_F(LayerTest, ClearFillsTheWholeImage) {
    Target target;
    const FLOAT color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    ClearTargets(target, color);
    const auto image = target.PresentAndCapture();
    ASSERT_EQ(image.width, target.width);
    ASSERT_EQ(image.height, target.height);
    for (unsigned y = 0; y < image.height; y += 7)
        for (unsigned x = 0; x < image.width; x += 7)
            ASSERT_TRUE(Near(PixelAt(image, x, y), {255, 128, 0}, 1)) << x << "," << y;
}

TEST_F(LayerTest, FrontFaceShowsItsCornerColours) {
    Target target;
    CubeScene scene(target.device);
    ClearTargets(target);
    scene.Bind(target.context);
    target.Bind(target.context);
    scene.Draw(target.context, MakeScaling(1, 1, 1));
    const auto image = target.PresentAndCapture();
    // The face z = -1 spans about +-38.6 pixels around the centre; its corners are blue (top left), green
    // (top right), magenta (bottom left), yellow (bottom right); its centre is their mean along 0-5.
    EXPECT_TRUE(Near(PixelAt(image, 64, 64), {128, 128, 128}, 6)) << Describe(PixelAt(image, 64, 64));
    EXPECT_TRUE(Near(PixelAt(image, 27, 27), {0, 0, 255}, 40)) << Describe(PixelAt(image, 27, 27));
    EXPECT_TRUE(Near(PixelAt(image, 100, 27), {0, 255, 0}, 40)) << Describe(PixelAt(image, 100, 27));
    EXPECT_TRUE(Near(PixelAt(image, 27, 100), {255, 0, 255}, 40)) << Describe(PixelAt(image, 27, 100));
    EXPECT_TRUE(Near(PixelAt(image, 100, 100), {255, 255, 0}, 40)) << Describe(PixelAt(image, 100, 100));
    EXPECT_TRUE(Near(PixelAt(image, 5, 64), {0, 0, 0}, 0)) << "outside the cube stays black";
    EXPECT_TRUE(Near(PixelAt(image, 64, 122), {0, 0, 0}, 0));
}

// Without a depth buffer only culling keeps the far face (drawn later) from covering the near one.
TEST_F(LayerTest, BackFacesAreCulled) {
    Target target;
    CubeScene scene(target.device);
    target.context->ClearRenderTargetView(target.renderTarget, kBlack);
    scene.Bind(target.context);
    target.context->OMSetRenderTargets(1, &target.renderTarget, nullptr);
    target.context->RSSetViewports(1, &target.viewport);
    scene.Draw(target.context, MakeScaling(1, 1, 1));
    const auto image = target.PresentAndCapture();
    EXPECT_TRUE(Near(PixelAt(image, 64, 64), {128, 128, 128}, 6)) << Describe(PixelAt(image, 64, 64));
}

TEST_F(LayerTest, NearerCubeWinsWhicheverIsDrawnFirst) {
    for (bool nearFirst : {true, false}) {
        Target target;
        CubeScene scene(target.device);
        ClearTargets(target);
        scene.Bind(target.context);
        target.Bind(target.context);
        // The near cube is turned half round: its back face (cyan/red/white/black, centre (0, .5, .5)) shows.
        Matrix4x4 nearCube = Multiply(MakeScaling(0.5f, 0.5f, 0.5f), MakeRotationY(3.14159265f));
        nearCube.r[3] = MakeVector(0, 0, -2, 1);
        const Matrix4x4 farCube = MakeScaling(1, 1, 1);
        scene.Draw(target.context, nearFirst ? nearCube : farCube);
        scene.Draw(target.context, nearFirst ? farCube : nearCube);
        const auto image = target.PresentAndCapture();
        EXPECT_TRUE(Near(PixelAt(image, 64, 64), {0, 128, 128}, 6))
            << (nearFirst ? "near first: " : "far first: ") << Describe(PixelAt(image, 64, 64));
    }
}

// Nine turned cubes, cube i drawn by Draw(i), once on the immediate context and once spread over three
// deferred contexts recorded on three threads (both update methods): the same pixels.
Matrix4x4 GridCube(int i) {
    Matrix4x4 world =
        Multiply(MakeScaling(0.3f, 0.3f, 0.3f), Multiply(MakeRotationX(0.4f * i), MakeRotationY(0.7f)));
    world.r[3] = MakeVector(-1.2f + 1.2f * (i % 3), -1.2f + 1.2f * (i / 3), 0.1f * i, 1);
    return world;
}

d3d11::vulkan::CapturedImage DrawGrid(bool deferred, bool dynamic) {
    Target target;
    CubeScene scene(target.device, dynamic);
    ClearTargets(target);
    if (!deferred) {
        scene.Bind(target.context);
        target.Bind(target.context);
        for (int i = 0; i < 9; ++i)
            scene.Draw(target.context, GridCube(i));
        return target.PresentAndCapture();
    }
    ID3D11DeviceContext* contexts[3] = {};
    ID3D11CommandList* lists[3] = {};
    for (ID3D11DeviceContext*& context : contexts)
        EXPECT_EQ(target.device->CreateDeferredContext(0, &context), S_OK);
    std::thread threads[3];
    for (int t = 0; t < 3; ++t) {
        threads[t] = std::thread([&, t] {
            scene.Bind(contexts[t]);
            target.Bind(contexts[t]);
            for (int i = 3 * t; i < 3 * t + 3; ++i)
                scene.Draw(contexts[t], GridCube(i));
            EXPECT_EQ(contexts[t]->FinishCommandList(FALSE, &lists[t]), S_OK);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (ID3D11CommandList*& list : lists) {
        target.context->ExecuteCommandList(list, FALSE);
        SafeRelease(list);
    }
    for (ID3D11DeviceContext*& context : contexts)
        SafeRelease(context);
    return target.PresentAndCapture();
}

TEST_F(LayerTest, DeferredContextsDrawWhatTheImmediateContextDraws) {
    for (bool dynamic : {false, true}) {
        const auto immediate = DrawGrid(false, dynamic);
        const auto deferred = DrawGrid(true, dynamic);
        ASSERT_EQ(immediate.rgba.size(), deferred.rgba.size());
        EXPECT_TRUE(immediate.rgba == deferred.rgba) << (dynamic ? "Map/Unmap" : "UpdateSubresource");
        std::size_t lit = 0;
        for (std::size_t i = 0; i < immediate.rgba.size(); i += 4)
            lit += immediate.rgba[i] + immediate.rgba[i + 1] + immediate.rgba[i + 2] > 0;
        EXPECT_GT(lit, immediate.rgba.size() / 4 / 10) << "the cubes cover part of the image";
    }
}

// A list that draws with a constant buffer it never updates reads what the buffer holds when the list is
// executed: here the immediate context's update made just before, not the one made after.
TEST_F(LayerTest, ListReadsUnupdatedBuffersAsOfItsExecution) {
    Target target;
    CubeScene scene(target.device);
    ID3D11DeviceContext* deferred = nullptr;
    ASSERT_EQ(target.device->CreateDeferredContext(0, &deferred), S_OK);
    scene.Bind(deferred);
    target.Bind(deferred);
    deferred->DrawIndexed(36, 0, 0);
    ID3D11CommandList* list = nullptr;
    ASSERT_EQ(deferred->FinishCommandList(FALSE, &list), S_OK);

    auto constantsAt = [&](float x) {
        Matrix4x4 world = MakeScaling(0.4f, 0.4f, 0.4f);
        world.r[3] = MakeVector(x, 0, 0, 1);
        const Matrix4x4 record[3] = {Transpose(world), Transpose(scene.view), Transpose(scene.projection)};
        target.context->UpdateSubresource(scene.constantBuffer, 0, nullptr, record, 0, 0);
    };
    for (int frame = 0; frame < 2; ++frame) { // also once the buffer's home holds the previous frame's last
        ClearTargets(target);
        constantsAt(-1.2f);
        target.context->ExecuteCommandList(list, FALSE);
        scene.Bind(target.context);
        target.Bind(target.context);
        constantsAt(1.2f);
        target.context->DrawIndexed(36, 0, 0);
        const auto image = target.PresentAndCapture();
        unsigned left = 64 - static_cast<unsigned>(1.2f / (4.6f * 0.41421356f) * 64);
        unsigned right = 127 - left;
        EXPECT_TRUE(Near(PixelAt(image, left, 64), {128, 128, 128}, 8)) << Describe(PixelAt(image, left, 64));
        EXPECT_TRUE(Near(PixelAt(image, right, 64), {128, 128, 128}, 8))
            << Describe(PixelAt(image, right, 64));
        EXPECT_TRUE(Near(PixelAt(image, 64, 64), {0, 0, 0}, 0));
    }
    SafeRelease(list);
    SafeRelease(deferred);
}

// The last contents a frame gave a buffer are copied home at the end of the frame (in the submission's
// second command buffer); later frames that draw without updating it read them there.
TEST_F(LayerTest, ContentsGivenInOneFrameAreDrawnInLaterFrames) {
    Target target;
    CubeScene scene(target.device);
    scene.Bind(target.context);
    target.Bind(target.context);
    Matrix4x4 world = MakeScaling(0.4f, 0.4f, 0.4f);
    world.r[3] = MakeVector(-1.2f, 0, 0, 1);
    const Matrix4x4 record[3] = {Transpose(world), Transpose(scene.view), Transpose(scene.projection)};
    const unsigned left = 64 - static_cast<unsigned>(1.2f / (4.6f * 0.41421356f) * 64);
    for (int frame = 0; frame < 4; ++frame) { // past both frames in flight and their arenas' reuse
        ClearTargets(target);
        if (frame == 0)
            target.context->UpdateSubresource(scene.constantBuffer, 0, nullptr, record, 0, 0);
        target.context->DrawIndexed(36, 0, 0);
        const auto image = target.PresentAndCapture();
        EXPECT_TRUE(Near(PixelAt(image, left, 64), {128, 128, 128}, 8))
            << "frame " << frame << ": " << Describe(PixelAt(image, left, 64));
        EXPECT_TRUE(Near(PixelAt(image, 127 - left, 64), {0, 0, 0}, 0)) << "frame " << frame;
    }
}

} // namespace
} // namespace rova::test
