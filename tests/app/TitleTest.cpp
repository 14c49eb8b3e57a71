// The title text: exact characters (arrows included) for the start settings and the extremes.
#include "tests/support/SettingsFixture.h"

#include <memory>
#include <string>

namespace {

std::wstring Title(std::uint32_t fps) {
    std::unique_ptr<wchar_t[]> text(gameLoop.BuildTitle(fps));
    return text.get();
}

using TitleTest = StartSettings;

TEST_F(TitleTest, StartSettingsWithZeroFps) {
    EXPECT_EQ(Title(0), L"FPS: 0 - (-) Cubes (+) : 4096 - Threads \u2191 4 \u2193 - Mode (F1) : Immediate - "
                        L"Burn CPU (F2) : False - Method (F3): UpdateSubresource");
}

TEST_F(TitleTest, EveryFieldAtItsOtherValue) {
    struct Case {
        std::uint32_t cubes;
        std::uint32_t threads;
        std::int32_t immediate;
        bool burn;
        std::int32_t mapUnmap;
        std::uint32_t fps;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {256, 4, 1, false, 0, 60,
         L"FPS: 60 - (-) Cubes (+) : 65536 - Threads \u2191 4 \u2193 - Mode (F1) : Immediate - Burn CPU (F2) "
         L": "
         L"False - Method (F3): UpdateSubresource"},
        {1, 1, 0, true, 1, 7,
         L"FPS: 7 - (-) Cubes (+) : 1 - Threads \u2191 1 \u2193 - Mode (F1) : Deferred - Burn CPU (F2) : "
         L"True - "
         L"Method (F3): Map/Unmap"},
        // The longest text there can be: 145 characters, well inside the 256 of the buffer.
        {256, 4294967295u, 1, false, 0, 4294967295u,
         L"FPS: 4294967295 - (-) Cubes (+) : 65536 - Threads \u2191 4294967295 \u2193 - Mode (F1) : "
         L"Immediate - "
         L"Burn CPU (F2) : False - Method (F3): UpdateSubresource"},
    };
    for (const Case& c : cases) {
        cubesPerSide = c.cubes;
        threadCount = c.threads;
        immediateMode = c.immediate;
        burnCpu = c.burn;
        useMapUnmap = c.mapUnmap;
        EXPECT_EQ(Title(c.fps), c.expected) << "cubes per side " << c.cubes;
    }
    EXPECT_EQ(Title(4294967295u).size(), 145u);
}

} // namespace
