// The keys that need no device: F1, F2, F3 toggles, '+' and '-' through charActions, and keys that
// must do nothing.
#include "tests/support/SettingsFixture.h"

#include <memory>
#include <string>

namespace {

using KeyHandlers = StartSettings;

TEST_F(KeyHandlers, FunctionKeysToggleTheirSetting) {
    gameLoop.OnKeyDown(VK_F1);
    EXPECT_EQ(immediateMode, 0);
    std::unique_ptr<wchar_t[]> title(gameLoop.BuildTitle(0));
    EXPECT_NE(std::wstring(title.get()).find(L"Mode (F1) : Deferred -"), std::wstring::npos);
    gameLoop.OnKeyDown(VK_F1);
    EXPECT_EQ(immediateMode, 1);

    gameLoop.OnKeyDown(VK_F2);
    EXPECT_TRUE(burnCpu);
    gameLoop.OnKeyDown(VK_F2);
    EXPECT_FALSE(burnCpu);

    gameLoop.OnKeyDown(VK_F3);
    EXPECT_EQ(useMapUnmap, 1);
    gameLoop.OnKeyDown(VK_F3);
    EXPECT_EQ(useMapUnmap, 0);
}

TEST_F(KeyHandlers, PlusRisesOneStepPerCharacterAndStopsAt256) {
    for (unsigned press = 1; press <= 192; ++press) {
        gameLoop.OnChar(43);
        ASSERT_EQ(cubesPerSide, 64u + press);
    }
    for (int press = 0; press < 10; ++press)
        gameLoop.OnChar(43);
    EXPECT_EQ(cubesPerSide, 256u);
}

TEST_F(KeyHandlers, MinusFallsOneStepPerCharacterAndStopsAt1) {
    for (unsigned press = 1; press <= 63; ++press) {
        gameLoop.OnChar(45);
        ASSERT_EQ(cubesPerSide, 64u - press);
    }
    gameLoop.OnChar(45);
    gameLoop.OnChar(45);
    EXPECT_EQ(cubesPerSide, 1u);
}

// The keypad's and the main keyboard's '+' both arrive as the character 43; their key-down messages,
// and every other unbound key or character, change nothing.
TEST_F(KeyHandlers, OnlyBoundKeysAndCharactersAct) {
    const WPARAM inertKeys[] = {VK_ADD,
                                VK_SUBTRACT,
                                VK_OEM_PLUS,
                                VK_OEM_MINUS,
                                VK_F4,
                                VK_LEFT,
                                VK_RIGHT,
                                (WPARAM(1) << 16) | VK_F1,
                                (WPARAM(1) << 16) | VK_F3};
    for (WPARAM key : inertKeys)
        gameLoop.OnKeyDown(key);
    const std::uint16_t inertChars[] = {'=', '_', '*', 0x2B2B, 0xFF0B};
    for (std::uint16_t ch : inertChars)
        gameLoop.OnChar(ch);
    EXPECT_EQ(cubesPerSide, 64u);
    EXPECT_EQ(immediateMode, 1);
    EXPECT_FALSE(burnCpu);
    EXPECT_EQ(useMapUnmap, 0);
    EXPECT_EQ(threadCount, 4u);

    gameLoop.OnChar(43);
    EXPECT_EQ(cubesPerSide, 65u);
}

} // namespace
