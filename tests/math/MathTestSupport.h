// Helpers shared by the math tests: bit views of floats and point transforms with row vectors.
#pragma once

#include "VectorMath.h"

#include <bit>
#include <cstdint>

inline std::uint32_t BitsOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

inline float FromBits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// p' = p * M for the point (x, y, z, 1).
inline Vector4 TransformPoint(Vector4 p, const Matrix4x4& m) {
    Matrix4x4 row{};
    row.r[0] = Vector4{p.x, p.y, p.z, 1.0f};
    return Multiply(row, m).r[0];
}
