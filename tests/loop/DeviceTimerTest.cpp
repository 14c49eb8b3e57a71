// The device timer: a frame's three queries read into a time or none, and on the null device (which
// answers at once) a time for every frame of a turn bracketed through the harness's frame.
#include "tests/render/RendererFixture.h"

#include "loop/DeviceTimer.h"

namespace {

using DeviceTimerFrames = rova::testing::Renderer;

} // namespace

// A frame's queries read without waiting: a time only once all three have answered, none from a
// disjoint bracket, a failed query or timestamps that make no interval.
TEST(DeviceTimerReading, ATimeOnlyFromThreeAnswersThatMakeAnInterval) {
    const D3D11_QUERY_DATA_TIMESTAMP_DISJOINT steady{1000000, FALSE}, disjoint{1000000, TRUE},
        noClock{0, FALSE};
    const struct {
        const char* name;
        QueryAnswers answers;
        DeviceAnswer expected;
    } cases[] = {
        {"ready", {S_OK, S_OK, S_OK, steady, 1000, 3500}, DeviceAnswer::Seconds},
        {"disjoint not ready", {S_FALSE, S_OK, S_OK, steady, 1000, 3500}, DeviceAnswer::Pending},
        {"end not ready", {S_OK, S_OK, S_FALSE, steady, 1000, 0}, DeviceAnswer::Pending},
        {"disjoint", {S_OK, S_OK, S_OK, disjoint, 1000, 3500}, DeviceAnswer::NoTime},
        {"failed", {S_OK, DXGI_ERROR_INVALID_CALL, S_OK, steady, 0, 3500}, DeviceAnswer::NoTime},
        {"no frequency", {S_OK, S_OK, S_OK, noClock, 1000, 3500}, DeviceAnswer::NoTime},
        {"out of order", {S_OK, S_OK, S_OK, steady, 3500, 1000}, DeviceAnswer::NoTime},
    };
    for (const auto& c : cases) {
        const DeviceReading reading = ReadAnswers(c.answers);
        EXPECT_EQ(reading.answer, c.expected) << c.name;
        if (c.expected == DeviceAnswer::Seconds) {
            EXPECT_DOUBLE_EQ(reading.seconds, 2500e-6) << c.name;
        }
    }
}

// On the null device, which answers at once: every frame of a turn longer than the ring has its time,
// the frames after it none, and a new turn forgets the old one's.
TEST_F(DeviceTimerFrames, TimesEveryFrameOfATurn) {
    DeviceTimer timer;
    EXPECT_LT(timer.Seconds(0), 0.0) << "a timer never made has no times";
    ASSERT_TRUE(timer.Create(gameLoop.graphics.GetDevice()));
    ID3D11DeviceContext* context = gameLoop.graphics.GetImmediateContext();
    cubesPerSide = 3;
    constexpr std::size_t frames = DeviceTimer::kSlots * 2 + 1;
    timer.StartTurn();
    for (std::size_t k = 0; k < frames; ++k)
        rova::harness::RenderFrame(gameLoop, {}, &timer);
    timer.Collect(context);
    for (std::size_t k = 0; k < frames; ++k)
        EXPECT_GE(timer.Seconds(k), 0.0) << "frame " << k;
    EXPECT_LT(timer.Seconds(frames), 0.0);
    EXPECT_LT(timer.Seconds(DeviceTimer::kTurnFrames), 0.0);
    timer.StartTurn();
    EXPECT_LT(timer.Seconds(0), 0.0);
    timer.Release();
    EXPECT_FALSE(timer.Active());
    rova::harness::RenderFrame(gameLoop, {}, &timer); // a timer that is off brackets nothing
    timer.Collect(context);
    EXPECT_LT(timer.Seconds(0), 0.0);
}
