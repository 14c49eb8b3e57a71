// Single-precision vectors and 4x4 matrices: row vectors (p' = p * M), row-major storage, left-handed
// space, projected depth 0 at the near plane and 1 at the far plane. Pure functions; nothing allocates.
// The per-cube operations are inline scalar code, element by element, in the order each formula is
// written; the camera's four-lane operations live in VectorMath.cpp. There is no identity or translation
// helper: callers write row 3 themselves.
#pragma once

#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

struct alignas(16) Vector4 {
    float x, y, z, w;
};

struct alignas(16) Matrix4x4 {
    Vector4 r[4];
};

struct Float3 {
    float x, y, z;
    Float3() = default;
    constexpr Float3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

struct Float4 {
    float x, y, z, w;
    Float4() = default;
    constexpr Float4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

static_assert(sizeof(Vector4) == 16 && alignof(Vector4) == 16);
static_assert(sizeof(Matrix4x4) == 64 && alignof(Matrix4x4) == 16);
static_assert(sizeof(Float3) == 12 && alignof(Float3) == 4);
static_assert(sizeof(Float4) == 16 && alignof(Float4) == 4);

struct SineCosine {
    float sine;
    float cosine;
};

// Four-lane vector operations (the camera's).
Vector4 MakeVector(float x, float y, float z, float w);
Vector4 Select(Vector4 a, Vector4 b, Vector4 mask);
Vector4 Negate(Vector4 v);
Vector4 Subtract(Vector4 a, Vector4 b);
Vector4 Dot3(Vector4 a, Vector4 b);
Vector4 Cross3(Vector4 a, Vector4 b);
Vector4 Normalize3(Vector4 v);

// Scalar per-cube operations.
SineCosine SinCos(float angle);
Matrix4x4 Multiply(const Matrix4x4& a, const Matrix4x4& b);
Matrix4x4 Transpose(const Matrix4x4& m);
Matrix4x4 MakeScaling(float sx, float sy, float sz);
Matrix4x4 MakeRotationX(float angle);
Matrix4x4 MakeRotationY(float angle);
Matrix4x4 MakeRotationZ(float angle);

// Camera matrices.
Matrix4x4 MakeLookTo(Vector4 eye, Vector4 direction, Vector4 up);
Matrix4x4 MakeLookAt(Vector4 eye, Vector4 at, Vector4 up);
Matrix4x4 MakePerspectiveFov(float fovY, float aspect, float nearZ, float farZ);

namespace vector_math_detail {

// Truncation toward zero; out-of-range and NaN inputs give INT32_MIN, as the x86 instruction does.
inline std::int32_t TruncateToInt32(float value) {
#if defined(__SSE__)
    return _mm_cvttss_si32(_mm_set_ss(value));
#else
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
#endif
}

// One row of a product: element j is ((r.x*b0j + r.y*b1j) + r.z*b2j) + r.w*b3j.
inline Vector4 RowTimes(const Vector4& r, const Matrix4x4& b) {
    const Vector4& b0 = b.r[0];
    const Vector4& b1 = b.r[1];
    const Vector4& b2 = b.r[2];
    const Vector4& b3 = b.r[3];
    return Vector4{((r.x * b0.x + r.y * b1.x) + r.z * b2.x) + r.w * b3.x,
                   ((r.x * b0.y + r.y * b1.y) + r.z * b2.y) + r.w * b3.y,
                   ((r.x * b0.z + r.y * b1.z) + r.z * b2.z) + r.w * b3.z,
                   ((r.x * b0.w + r.y * b1.w) + r.z * b2.w) + r.w * b3.w};
}

} // namespace vector_math_detail

inline SineCosine SinCos(float angle) {
    // Reduce to [-pi, pi] by the nearest whole number of turns (halves away from zero).
    float q = 0.15915494f * angle;
    if (angle >= 0.0f)
        q = static_cast<float>(vector_math_detail::TruncateToInt32(q + 0.5f));
    else
        q = static_cast<float>(vector_math_detail::TruncateToInt32(q - 0.5f));
    float y = angle - 6.2831855f * q;

    // Fold into [-pi/2, pi/2]; the sine is unchanged, the cosine changes sign.
    float sign;
    if (y > 1.5707964f) {
        y = 3.1415927f - y;
        sign = -1.0f;
    } else if (y < -1.5707964f) {
        y = -3.1415927f - y;
        sign = -1.0f;
    } else {
        sign = +1.0f;
    }

    // Horner steps, innermost coefficient first.
    const float y2 = y * y;
    float sine = -2.3889859e-8f * y2 + 2.7525562e-6f;
    sine = sine * y2 - 0.00019840874f;
    sine = sine * y2 + 0.008333331f;
    sine = sine * y2 - 0.16666667f;
    sine = (sine * y2 + 1.0f) * y;

    float cosine = -2.6051615e-7f * y2 + 2.4760495e-5f;
    cosine = cosine * y2 - 0.0013888378f;
    cosine = cosine * y2 + 0.041666638f;
    cosine = cosine * y2 - 0.5f;
    cosine = sign * (cosine * y2 + 1.0f);

    return SineCosine{sine, cosine};
}

inline Matrix4x4 Multiply(const Matrix4x4& a, const Matrix4x4& b) {
    // Built in a local so that Multiply(m, m) or m = Multiply(m, x) reads every input first.
    Matrix4x4 result;
    result.r[0] = vector_math_detail::RowTimes(a.r[0], b);
    result.r[1] = vector_math_detail::RowTimes(a.r[1], b);
    result.r[2] = vector_math_detail::RowTimes(a.r[2], b);
    result.r[3] = vector_math_detail::RowTimes(a.r[3], b);
    return result;
}

inline Matrix4x4 Transpose(const Matrix4x4& m) {
    Matrix4x4 t;
    t.r[0] = Vector4{m.r[0].x, m.r[1].x, m.r[2].x, m.r[3].x};
    t.r[1] = Vector4{m.r[0].y, m.r[1].y, m.r[2].y, m.r[3].y};
    t.r[2] = Vector4{m.r[0].z, m.r[1].z, m.r[2].z, m.r[3].z};
    t.r[3] = Vector4{m.r[0].w, m.r[1].w, m.r[2].w, m.r[3].w};
    return t;
}

inline Matrix4x4 MakeScaling(float sx, float sy, float sz) {
    Matrix4x4 m;
    m.r[0] = Vector4{sx, 0.0f, 0.0f, 0.0f};
    m.r[1] = Vector4{0.0f, sy, 0.0f, 0.0f};
    m.r[2] = Vector4{0.0f, 0.0f, sz, 0.0f};
    m.r[3] = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    return m;
}

inline Matrix4x4 MakeRotationX(float angle) {
    const SineCosine sc = SinCos(angle);
    Matrix4x4 m;
    m.r[0] = Vector4{1.0f, 0.0f, 0.0f, 0.0f};
    m.r[1] = Vector4{0.0f, sc.cosine, sc.sine, 0.0f};
    m.r[2] = Vector4{0.0f, -sc.sine, sc.cosine, 0.0f};
    m.r[3] = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    return m;
}

inline Matrix4x4 MakeRotationY(float angle) {
    const SineCosine sc = SinCos(angle);
    Matrix4x4 m;
    m.r[0] = Vector4{sc.cosine, 0.0f, -sc.sine, 0.0f};
    m.r[1] = Vector4{0.0f, 1.0f, 0.0f, 0.0f};
    m.r[2] = Vector4{sc.sine, 0.0f, sc.cosine, 0.0f};
    m.r[3] = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    return m;
}

inline Matrix4x4 MakeRotationZ(float angle) {
    const SineCosine sc = SinCos(angle);
    Matrix4x4 m;
    m.r[0] = Vector4{sc.cosine, sc.sine, 0.0f, 0.0f};
    m.r[1] = Vector4{-sc.sine, sc.cosine, 0.0f, 0.0f};
    m.r[2] = Vector4{0.0f, 0.0f, 1.0f, 0.0f};
    m.r[3] = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    return m;
}
