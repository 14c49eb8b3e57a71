// Matrix operations: product order and evaluation order, transposition, scaling, rotations, and the
// view and projection matrices.
#include "MathTestSupport.h"
#include "VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

Matrix4x4 Identity() {
    return MakeScaling(1.0f, 1.0f, 1.0f);
}

Matrix4x4 Translation(float x, float y, float z) {
    Matrix4x4 m = Identity();
    m.r[3] = Vector4{x, y, z, 1.0f};
    return m;
}

Matrix4x4 Numbered() {
    Matrix4x4 m;
    float* elements = &m.r[0].x;
    for (int i = 0; i < 16; ++i)
        elements[i] = static_cast<float>(i + 1);
    return m;
}

float At(const Matrix4x4& m, int i, int j) {
    return (&m.r[0].x)[4 * i + j];
}

void ExpectNearIdentity(const Matrix4x4& m, float tolerance) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(At(m, i, j), i == j ? 1.0f : 0.0f, tolerance) << "[" << i << "][" << j << "]";
}

void ExpectPoint(Vector4 p, float x, float y, float z, float tolerance = 0.0f) {
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

TEST(Multiply, AppliesLeftOperandFirst) {
    const Matrix4x4 scale = MakeScaling(2.0f, 3.0f, 4.0f);
    const Matrix4x4 move = Translation(1.0f, 2.0f, 3.0f);
    const Vector4 p{1.0f, 1.0f, 1.0f, 1.0f};
    ExpectPoint(TransformPoint(p, Multiply(scale, move)), 3.0f, 5.0f, 7.0f);
    ExpectPoint(TransformPoint(p, Multiply(move, scale)), 4.0f, 9.0f, 16.0f);
}

TEST(Multiply, MatchesHandComputedProduct) {
    // Numbered() * Numbered(): element [i][j] = sum over k of (4i+k+1)(4k+j+1).
    const Matrix4x4 product = Multiply(Numbered(), Numbered());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float expected = 0.0f;
            for (int k = 0; k < 4; ++k)
                expected += static_cast<float>((4 * i + k + 1) * (4 * k + j + 1));
            EXPECT_EQ(At(product, i, j), expected) << "[" << i << "][" << j << "]";
        }
}

TEST(Multiply, SumsTermsLeftToRight) {
    // Row (1, 1e8, -1e8, 1) against a column of ones: ((1 + 1e8) - 1e8) + 1 is 1 in single precision.
    Matrix4x4 a = Identity();
    a.r[0] = Vector4{1.0f, 1e8f, -1e8f, 1.0f};
    Matrix4x4 ones;
    for (Vector4& row : ones.r)
        row = Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(Multiply(a, ones).r[0].x, 1.0f);
}

TEST(Multiply, ResultMayReplaceAnOperand) {
    Matrix4x4 m = Numbered();
    const Matrix4x4 copy = m;
    const Matrix4x4 expected = Multiply(copy, copy);
    m = Multiply(m, m);
    EXPECT_EQ(std::memcmp(&m, &expected, sizeof m), 0);
}

TEST(Transpose, SwapsRowsAndColumns) {
    const Matrix4x4 t = Transpose(Numbered());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(At(t, i, j), static_cast<float>(4 * j + i + 1));
}

TEST(Transpose, TwiceIsBitExact) {
    Matrix4x4 m = Numbered();
    m.r[0].y = -0.0f;
    m.r[1].z = FromBits(0x7FC01234u); // NaN with a payload
    m.r[2].w = FromBits(0x00000001u); // smallest denormal
    m.r[3].x = -INFINITY;
    const Matrix4x4 twice = Transpose(Transpose(m));
    EXPECT_EQ(std::memcmp(&twice, &m, sizeof m), 0);
}

TEST(MakeScaling, DiagonalAndOne) {
    const Matrix4x4 s = MakeScaling(2.0f, -3.0f, 0.5f);
    const float expected[4][4] = {{2, 0, 0, 0}, {0, -3, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(At(s, i, j), expected[i][j]);
}

struct QuarterTurnCase {
    const char* name;
    Matrix4x4 (*make)(float);
    Vector4 from;
    Vector4 to;
};

TEST(Rotation, QuarterTurnsAreLeftHanded) {
    const float quarter = 1.5707964f;
    const QuarterTurnCase cases[] = {
        {"X takes y to z", MakeRotationX, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"Y takes z to x", MakeRotationY, {0, 0, 1, 1}, {1, 0, 0, 1}},
        {"Z takes x to y", MakeRotationZ, {1, 0, 0, 1}, {0, 1, 0, 1}},
    };
    for (const QuarterTurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPoint(TransformPoint(c.from, c.make(quarter)), c.to.x, c.to.y, c.to.z, 1e-6f);
    }
}

TEST(Rotation, AngleThenItsNegativeIsIdentity) {
    for (Matrix4x4 (*make)(float) : {MakeRotationX, MakeRotationY, MakeRotationZ}) {
        for (float a : {0.0f, 0.25f, -1.0f, 2.5f, 3.0f, 10.0f, -123.4f}) {
            SCOPED_TRACE(a);
            ExpectNearIdentity(Multiply(make(a), make(-a)), 2e-6f);
        }
    }
}

TEST(Rotation, AxisRowStaysExact) {
    const Matrix4x4 x = MakeRotationX(0.7f);
    EXPECT_EQ(x.r[0].x, 1.0f);
    EXPECT_EQ(x.r[3].w, 1.0f);
    EXPECT_EQ(x.r[1].z, SinCos(0.7f).sine);
    EXPECT_EQ(x.r[2].y, -SinCos(0.7f).sine);
}

TEST(MakeLookAt, CameraOnNegativeZIsIdentityWithTranslation) {
    const Matrix4x4 view = MakeLookAt(Vector4{0, 0, -5, 0}, Vector4{0, 0, 0, 0}, Vector4{0, 1, 0, 0});
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(At(view, i, j), expected[i][j]) << "[" << i << "][" << j << "]";
}

TEST(MakeLookAt, EyeGoesToOriginAndTargetAheadOnZ) {
    const Vector4 eye{1.0f, 2.0f, 3.0f, 42.0f}; // w lanes must not reach the result
    const Vector4 at{4.0f, 6.0f, 3.0f, -7.0f};
    const Matrix4x4 view = MakeLookAt(eye, at, Vector4{0.0f, 0.0f, 1.0f, 9.0f});
    ExpectPoint(TransformPoint(eye, view), 0.0f, 0.0f, 0.0f, 1e-5f);
    ExpectPoint(TransformPoint(at, view), 0.0f, 0.0f, 5.0f, 1e-5f);
    // Up (world z) maps to view y; the right-hand side comes out as view x.
    const Vector4 above{1.0f, 2.0f, 4.0f, 1.0f};
    ExpectPoint(TransformPoint(above, view), 0.0f, 1.0f, 0.0f, 1e-5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(At(view, i, 3), 0.0f);
    EXPECT_EQ(At(view, 3, 3), 1.0f);
}

TEST(MakePerspectiveFov, QuarterPiSquare) {
    const Matrix4x4 p = MakePerspectiveFov(0.7853982f, 1.0f, 0.01f, 100.0f);
    EXPECT_NEAR(p.r[0].x, 2.4142134f, 1e-6f);
    EXPECT_NEAR(p.r[1].y, 2.4142134f, 1e-6f);
    EXPECT_NEAR(p.r[2].z, 1.0001000f, 1e-7f);
    EXPECT_EQ(p.r[2].w, 1.0f);
    EXPECT_NEAR(p.r[3].z, -0.010001f, 1e-9f);
    const float zeros[] = {p.r[0].y, p.r[0].z, p.r[0].w, p.r[1].x, p.r[1].z, p.r[1].w,
                           p.r[2].x, p.r[2].y, p.r[3].x, p.r[3].y, p.r[3].w};
    for (float zero : zeros)
        EXPECT_EQ(zero, 0.0f);
}

TEST(MakePerspectiveFov, DepthZeroAtNearOneAtFar) {
    const Matrix4x4 p = MakePerspectiveFov(1.0f, 1.5f, 0.5f, 40.0f);
    EXPECT_EQ(p.r[0].x, p.r[1].y / 1.5f);
    for (float z : {0.5f, 40.0f}) {
        const Vector4 clip = TransformPoint(Vector4{0.0f, 0.0f, z, 1.0f}, p);
        EXPECT_EQ(clip.w, z);
        EXPECT_NEAR(clip.z / clip.w, z == 0.5f ? 0.0f : 1.0f, 1e-6f);
    }
}

} // namespace
