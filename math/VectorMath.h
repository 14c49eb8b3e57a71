// Single-precision vectors and 4x4 matrices: row vectors (p' = p * M), row-major storage, left-handed
// space, projected depth 0 at the near plane and 1 at the far plane. Pure functions; nothing allocates.
#pragma once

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
