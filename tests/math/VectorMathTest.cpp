// The four-lane vector operations and SinCos: lane rules, evaluation order and the angle reduction.
#include "VectorMath.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;

void ExpectLaneBits(Vector4 v, std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
    EXPECT_EQ(BitsOf(v.x), x);
    EXPECT_EQ(BitsOf(v.y), y);
    EXPECT_EQ(BitsOf(v.z), z);
    EXPECT_EQ(BitsOf(v.w), w);
}

struct SinCosCase {
    float angle;
    float sine;
    float cosine;
};

TEST(SinCos, KnownAngles) {
    const SinCosCase cases[] = {
        {0.0f, 0.0f, 1.0f},
        {pi, 0.0f, -1.0f},
        {-pi, 0.0f, -1.0f},
        {3.0f, 0.14112f, -0.9899925f}, // reduced angle beyond pi/2: the cosine's sign comes from the fold
        {-3.0f, -0.14112f, -0.9899925f},
        {0.5f * pi, 1.0f, 0.0f},
        {-0.5f * pi, -1.0f, 0.0f},
        {0.7853982f, 0.70710677f, 0.70710677f},
    };
    for (const SinCosCase& c : cases) {
        SCOPED_TRACE(c.angle);
        const SineCosine sc = SinCos(c.angle);
        EXPECT_NEAR(sc.sine, c.sine, 1e-6f);
        EXPECT_NEAR(sc.cosine, c.cosine, 1e-6f);
    }
}

TEST(SinCos, ZeroAndHalfTurnsAreExact) {
    EXPECT_EQ(SinCos(0.0f).sine, 0.0f);
    EXPECT_EQ(SinCos(0.0f).cosine, 1.0f);
    EXPECT_EQ(SinCos(pi).cosine, -1.0f);
    EXPECT_EQ(SinCos(-pi).cosine, -1.0f);
}

TEST(SinCos, FullTurnAddsOnlyReductionRounding) {
    for (float a : {0.3f, -0.3f, 1.2f, 2.9f, -2.9f, 4.0f}) {
        SCOPED_TRACE(a);
        const SineCosine base = SinCos(a);
        const SineCosine turned = SinCos(a + twoPi);
        EXPECT_NEAR(turned.sine, base.sine, 2e-6f);
        EXPECT_NEAR(turned.cosine, base.cosine, 2e-6f);
    }
}

// Every quadrant, both signs and many turns: catches a wrong constant, fold or rounding direction.
TEST(SinCos, TracksLibrarySineAndCosine) {
    for (int i = -4000; i <= 4000; ++i) {
        const float a = static_cast<float>(i) * 0.0125f;
        const SineCosine sc = SinCos(a);
        const double tolerance = 1e-6 + std::fabs(a) * 2e-7; // the reduction loses about one ulp of a
        ASSERT_NEAR(sc.sine, std::sin(static_cast<double>(a)), tolerance) << "angle " << a;
        ASSERT_NEAR(sc.cosine, std::cos(static_cast<double>(a)), tolerance) << "angle " << a;
    }
}

struct Normalize3Case {
    const char* name;
    Vector4 v;
    Vector4 expected;
};

TEST(Normalize3, DividesEveryLaneIncludingW) {
    const Normalize3Case cases[] = {
        {"w divided too", {3.0f, 0.0f, 4.0f, 10.0f}, {0.6f, 0.0f, 0.8f, 2.0f}},
        {"unit axis", {0.0f, -2.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}},
        {"tiny but not zero", {0.0f, 3e-18f, 4e-18f, 5e-18f}, {0.0f, 0.6f, 0.8f, 1.0f}},
    };
    for (const Normalize3Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector4 n = Normalize3(c.v);
        EXPECT_FLOAT_EQ(n.x, c.expected.x);
        EXPECT_FLOAT_EQ(n.y, c.expected.y);
        EXPECT_FLOAT_EQ(n.z, c.expected.z);
        EXPECT_FLOAT_EQ(n.w, c.expected.w);
    }
}

TEST(Normalize3, ZeroLengthGivesZeroInAllLanes) {
    ExpectLaneBits(Normalize3(Vector4{0.0f, 0.0f, 0.0f, 7.0f}), 0, 0, 0, 0);
    // The squares underflow to zero, so the length is zero too.
    ExpectLaneBits(Normalize3(Vector4{1e-30f, 0.0f, 0.0f, 1.0f}), 0, 0, 0, 0);
}

TEST(Normalize3, OverflowingLengthGivesQuietNan) {
    for (Vector4 v : {Vector4{1e20f, 0.0f, 0.0f, 1.0f}, Vector4{0.0f, 3e19f, 3e19f, 0.0f},
                      Vector4{INFINITY, 1.0f, 1.0f, 1.0f}}) {
        ExpectLaneBits(Normalize3(v), 0x7FC00000u, 0x7FC00000u, 0x7FC00000u, 0x7FC00000u);
    }
}

TEST(Cross3, ComponentsAndExactZeroW) {
    const Vector4 z = Cross3(Vector4{1.0f, 0.0f, 0.0f, 5.0f}, Vector4{0.0f, 1.0f, 0.0f, 9.0f});
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 1.0f);
    EXPECT_EQ(BitsOf(z.w), 0u);

    // w lanes that would poison any arithmetic still give +0.
    const Vector4 c = Cross3(Vector4{1.0f, 2.0f, 3.0f, INFINITY}, Vector4{4.0f, 5.0f, 6.0f, NAN});
    EXPECT_EQ(c.x, -3.0f);
    EXPECT_EQ(c.y, 6.0f);
    EXPECT_EQ(c.z, -3.0f);
    EXPECT_EQ(BitsOf(c.w), 0u);
}

TEST(Dot3, SplatsIntoAllLanesAndIgnoresW) {
    const Vector4 d = Dot3(Vector4{1.0f, 2.0f, 3.0f, 100.0f}, Vector4{4.0f, 5.0f, 6.0f, -100.0f});
    for (float lane : {d.x, d.y, d.z, d.w})
        EXPECT_EQ(lane, 32.0f);
}

TEST(Dot3, AddsXAndYBeforeZ) {
    // (1 + 1e8) rounds to 1e8, so the left-to-right sum is 0; any other order gives 1.
    const Vector4 d = Dot3(Vector4{1.0f, 1e8f, -1e8f, 0.0f}, Vector4{1.0f, 1.0f, 1.0f, 0.0f});
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.w, 0.0f);
}

TEST(Select, TakesMaskedLanesFromSecondArgument) {
    const float all = FromBits(0xFFFFFFFFu);
    const Vector4 s = Select(Vector4{1.0f, 2.0f, 3.0f, 4.0f}, Vector4{5.0f, 6.0f, 7.0f, 8.0f},
                             Vector4{all, 0.0f, all, 0.0f});
    EXPECT_EQ(s.x, 5.0f);
    EXPECT_EQ(s.y, 2.0f);
    EXPECT_EQ(s.z, 7.0f);
    EXPECT_EQ(s.w, 4.0f);

    // Bitwise per lane: a mask of only the sign bit moves just the sign.
    const Vector4 sign = Select(Vector4{1.0f, 1.0f, 1.0f, 1.0f}, Vector4{-8.0f, 8.0f, -8.0f, 8.0f},
                                Vector4{FromBits(0x80000000u), 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(sign.x, -1.0f);
    EXPECT_EQ(sign.y, 1.0f);
}

TEST(Negate, SubtractsFromZero) {
    // 0 - v, not a sign flip: zeros of either sign come out as +0.
    const Vector4 n = Negate(Vector4{0.0f, -0.0f, 1.5f, -2.0f});
    ExpectLaneBits(n, 0u, 0u, BitsOf(-1.5f), BitsOf(2.0f));
}

TEST(Subtract, PerLane) {
    const Vector4 d = Subtract(Vector4{1.0f, 2.0f, 3.0f, 4.0f}, Vector4{0.5f, 4.0f, -3.0f, 4.0f});
    EXPECT_EQ(d.x, 0.5f);
    EXPECT_EQ(d.y, -2.0f);
    EXPECT_EQ(d.z, 6.0f);
    EXPECT_EQ(d.w, 0.0f);
}

TEST(MakeVector, LanesInOrder) {
    const Vector4 v = MakeVector(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 4.0f);
}

} // namespace
