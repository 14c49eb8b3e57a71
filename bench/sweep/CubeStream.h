// The draw stream that both ROVA and the raw Vulkan reference produce: the cube's 8 vertices and 36
// indices, and each cube's 192-byte record computed with the system's own math, step for step as the
// renderer computes it. Not a renderer: nothing here touches an API.
#pragma once

#include "math/Camera.h"
#include "math/VectorMath.h"
#include "render/CubeRenderer.h"

#include <cstdint>

namespace rova::bench {

inline constexpr unsigned kCubeVertexCount = 8;
inline constexpr unsigned kCubeIndexCount = 36;
inline constexpr unsigned kBurnRepetitions = 50;

extern const CubeVertex kCubeVertices[kCubeVertexCount];
extern const std::uint16_t kCubeIndices[kCubeIndexCount];

// The values hoisted out of the cube loops, computed once per band.
struct GridFrame {
    unsigned n;
    float k; // grid cells per world unit
    Matrix4x4 scaling;
    Matrix4x4 rotation;
};

GridFrame MakeGridFrame(unsigned n, float time, const Camera& camera);

// The cube at (row, column): world matrix, then view and projection, each transposed.
void ComputeCubeConstants(const GridFrame& grid, const Camera& camera, unsigned row, unsigned column,
                          bool burnCpu, CubeConstants* record);

// The per-cube math of a whole frame with no API call, single-threaded; returns seconds taken. The
// records go to a sink the compiler cannot drop.
double MeasureAppOnly(unsigned n, bool burnCpu, const Camera& camera, unsigned repetitions);

} // namespace rova::bench
