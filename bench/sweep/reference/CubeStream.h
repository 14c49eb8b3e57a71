// The draw stream that both ROVA and the raw Vulkan reference produce: the renderer's own cube (its 8
// vertices and 36 indices) and each cube's 192-byte record, computed by the renderer's own code
// (render/Cube.h), under the names the reference uses. Not a renderer: nothing here touches an API.
#pragma once

#include "math/Camera.h"
#include "render/Cube.h"

#include <cstdint>

namespace rova::bench {

inline constexpr unsigned kCubeVertexCount = cubeVertexCount;
inline constexpr unsigned kCubeIndexCount = cubeIndexCount;
inline constexpr unsigned kBurnRepetitions = burnRepetitions;

inline constexpr const CubeVertex (&kCubeVertices)[kCubeVertexCount] = cubeVertices;
inline constexpr const std::uint16_t (&kCubeIndices)[kCubeIndexCount] = cubeIndices;

// The values hoisted out of the cube loops, computed once per band.
using GridFrame = CubeGrid;

inline GridFrame MakeGridFrame(unsigned n, float time, const Camera& camera) {
    return MakeCubeGrid(n, time, camera);
}

// The cube at (row, column): world matrix, then view and projection, each transposed, by the
// renderer's own code. The grid is only forgotten in place, never written: the reference's grids are
// its own objects, not const ones, so they pass through the renderer's non-const parameter unchanged.
inline void ComputeCubeConstants(const GridFrame& grid, const Camera& camera, unsigned row, unsigned column,
                                 bool burnCpu, CubeConstants* record) {
    ::ComputeCubeConstants(const_cast<GridFrame&>(grid), camera, row, column, burnCpu, record);
}

} // namespace rova::bench
