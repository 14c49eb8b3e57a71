// The camera's four-lane vector operations (SSE where available, with a scalar twin that gives the same
// bits) and the view and projection matrices built from them. Evaluation order follows each formula as
// written; nothing here keeps state or allocates. The per-cube scalar operations are inline in the header.
#include "VectorMath.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr float Bits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

constexpr Vector4 identityRow3{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector4 xyzMask{Bits(0xFFFFFFFFu), Bits(0xFFFFFFFFu), Bits(0xFFFFFFFFu), Bits(0u)};
constexpr Vector4 infinity{Bits(0x7F800000u), Bits(0x7F800000u), Bits(0x7F800000u), Bits(0x7F800000u)};
constexpr Vector4 quietNan{Bits(0x7FC00000u), Bits(0x7FC00000u), Bits(0x7FC00000u), Bits(0x7FC00000u)};

#if defined(__SSE__)

__m128 Load(const Vector4& v) {
    return _mm_load_ps(&v.x);
}

Vector4 Store(__m128 lanes) {
    Vector4 v;
    _mm_store_ps(&v.x, lanes);
    return v;
}

__m128 Select(__m128 a, __m128 b, __m128 mask) {
    return _mm_or_ps(_mm_andnot_ps(mask, a), _mm_and_ps(b, mask));
}

// (a.x*b.x + a.y*b.y) + a.z*b.z in every lane.
__m128 Dot3(__m128 a, __m128 b) {
    const __m128 products = _mm_mul_ps(a, b);
    __m128 sum = _mm_add_ss(products, _mm_shuffle_ps(products, products, _MM_SHUFFLE(1, 1, 1, 1)));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(products, products, _MM_SHUFFLE(2, 2, 2, 2)));
    return _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(0, 0, 0, 0));
}

#else

std::uint32_t LaneBits(float lane) {
    return std::bit_cast<std::uint32_t>(lane);
}

float SelectLane(float a, float b, float mask) {
    return Bits((LaneBits(a) & ~LaneBits(mask)) | (LaneBits(b) & LaneBits(mask)));
}

float Dot3Scalar(const Vector4& a, const Vector4& b) {
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

#endif

} // namespace

Vector4 MakeVector(float x, float y, float z, float w) {
    return Vector4{x, y, z, w};
}

#if defined(__SSE__)

Vector4 Select(Vector4 a, Vector4 b, Vector4 mask) {
    return Store(Select(Load(a), Load(b), Load(mask)));
}

Vector4 Negate(Vector4 v) {
    return Store(_mm_sub_ps(_mm_setzero_ps(), Load(v)));
}

Vector4 Subtract(Vector4 a, Vector4 b) {
    return Store(_mm_sub_ps(Load(a), Load(b)));
}

Vector4 Dot3(Vector4 a, Vector4 b) {
    return Store(Dot3(Load(a), Load(b)));
}

Vector4 Cross3(Vector4 a, Vector4 b) {
    const __m128 va = Load(a);
    const __m128 vb = Load(b);
    const __m128 left = _mm_mul_ps(_mm_shuffle_ps(va, va, _MM_SHUFFLE(3, 0, 2, 1)),   // (a.y, a.z, a.x)
                                   _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(3, 1, 0, 2)));  // (b.z, b.x, b.y)
    const __m128 right = _mm_mul_ps(_mm_shuffle_ps(va, va, _MM_SHUFFLE(3, 1, 0, 2)),  // (a.z, a.x, a.y)
                                    _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(3, 0, 2, 1))); // (b.y, b.z, b.x)
    // The mask clears all bits of w, so w is +0 whatever the inputs' w lanes hold.
    return Store(_mm_and_ps(_mm_sub_ps(left, right), Load(xyzMask)));
}

Vector4 Normalize3(Vector4 v) {
    const __m128 lanes = Load(v);
    const __m128 squared = Dot3(lanes, lanes);
    const __m128 length = _mm_sqrt_ps(squared);
    const __m128 nonZero = _mm_cmpneq_ps(_mm_setzero_ps(), length);
    const __m128 overflow = _mm_cmpeq_ps(squared, Load(infinity));
    const __m128 scaled = _mm_and_ps(_mm_div_ps(lanes, length), nonZero);
    return Store(Select(scaled, Load(quietNan), overflow));
}

#else

Vector4 Select(Vector4 a, Vector4 b, Vector4 mask) {
    return Vector4{SelectLane(a.x, b.x, mask.x), SelectLane(a.y, b.y, mask.y), SelectLane(a.z, b.z, mask.z),
                   SelectLane(a.w, b.w, mask.w)};
}

Vector4 Negate(Vector4 v) {
    return Vector4{0.0f - v.x, 0.0f - v.y, 0.0f - v.z, 0.0f - v.w};
}

Vector4 Subtract(Vector4 a, Vector4 b) {
    return Vector4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

Vector4 Dot3(Vector4 a, Vector4 b) {
    const float d = Dot3Scalar(a, b);
    return Vector4{d, d, d, d};
}

Vector4 Cross3(Vector4 a, Vector4 b) {
    return Vector4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

Vector4 Normalize3(Vector4 v) {
    const float squared = Dot3Scalar(v, v);
    const float length = std::sqrt(squared);
    if (squared == infinity.x)
        return quietNan;
    if (length == 0.0f)
        return Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    return Vector4{v.x / length, v.y / length, v.z / length, v.w / length};
}

#endif

Matrix4x4 MakeLookTo(Vector4 eye, Vector4 direction, Vector4 up) {
    const Vector4 zAxis = Normalize3(direction);
    const Vector4 xAxis = Normalize3(Cross3(up, zAxis));
    const Vector4 yAxis = Cross3(zAxis, xAxis);
    const Vector4 negatedEye = Negate(eye);
    const Vector4 dx = Dot3(xAxis, negatedEye);
    const Vector4 dy = Dot3(yAxis, negatedEye);
    const Vector4 dz = Dot3(zAxis, negatedEye);

    // Rows (axis.xyz, -axis.eye), then transposed so the translation lands in row 3.
    Matrix4x4 m;
    m.r[0] = Select(dx, xAxis, xyzMask);
    m.r[1] = Select(dy, yAxis, xyzMask);
    m.r[2] = Select(dz, zAxis, xyzMask);
    m.r[3] = identityRow3;
    return Transpose(m);
}

Matrix4x4 MakeLookAt(Vector4 eye, Vector4 at, Vector4 up) {
    return MakeLookTo(eye, Subtract(at, eye), up);
}

Matrix4x4 MakePerspectiveFov(float fovY, float aspect, float nearZ, float farZ) {
    const SineCosine sc = SinCos(0.5f * fovY);
    const float h = sc.cosine / sc.sine;
    const float range = farZ / (farZ - nearZ);

    Matrix4x4 m;
    m.r[0] = Vector4{h / aspect, 0.0f, 0.0f, 0.0f};
    m.r[1] = Vector4{0.0f, h, 0.0f, 0.0f};
    m.r[2] = Vector4{0.0f, 0.0f, range, 1.0f};
    m.r[3] = Vector4{0.0f, 0.0f, (-range) * nearZ, 0.0f};
    return m;
}
