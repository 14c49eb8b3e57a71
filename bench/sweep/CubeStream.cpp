// The cube's geometry and per-cube records, as the renderer produces them.
#include "CubeStream.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace rova::bench {

const CubeVertex kCubeVertices[kCubeVertexCount] = {
    {Float3(-1, 1, -1), Float4(0, 0, 1, 1)},  {Float3(1, 1, -1), Float4(0, 1, 0, 1)},
    {Float3(1, 1, 1), Float4(0, 1, 1, 1)},    {Float3(-1, 1, 1), Float4(1, 0, 0, 1)},
    {Float3(-1, -1, -1), Float4(1, 0, 1, 1)}, {Float3(1, -1, -1), Float4(1, 1, 0, 1)},
    {Float3(1, -1, 1), Float4(1, 1, 1, 1)},   {Float3(-1, -1, 1), Float4(0, 0, 0, 1)},
};

const std::uint16_t kCubeIndices[kCubeIndexCount] = {
    3, 1, 0, 2, 1, 3, // top
    0, 5, 4, 1, 5, 0, // front
    3, 4, 7, 0, 4, 3, // left
    1, 6, 5, 2, 6, 1, // right
    2, 7, 6, 3, 7, 2, // back
    6, 4, 5, 7, 4, 6, // bottom
};

GridFrame MakeGridFrame(unsigned n, float time, const Camera& camera) {
    GridFrame grid;
    grid.n = n;
    grid.k = static_cast<float>(n) / (camera.distance - 1.0f);
    Matrix4x4 rx = MakeRotationX(time);
    Matrix4x4 ry = MakeRotationY(time * 2.0f);
    Matrix4x4 rz = MakeRotationZ(time * 0.7f);
    grid.rotation = Multiply(Multiply(rx, ry), rz);
    float s = 1.0f / static_cast<float>(n);
    grid.scaling = MakeScaling(s, s, s);
    return grid;
}

namespace {

Matrix4x4 PlaceCube(const GridFrame& grid, unsigned row, unsigned column) {
    Matrix4x4 world = Multiply(grid.scaling, grid.rotation);
    float half = static_cast<float>(grid.n) * 0.5f;
    world.r[3].x = ((static_cast<float>(column) + 0.5f) - half) / grid.k;
    world.r[3].y = ((static_cast<float>(row) + 0.5f) - half) / grid.k;
    return Transpose(world);
}

} // namespace

void ComputeCubeConstants(const GridFrame& grid, const Camera& camera, unsigned row, unsigned column,
                          bool burnCpu, CubeConstants* record) {
    // Each step reads the grid through a pointer the optimiser cannot see through, so no part of the
    // per-cube work (nor of a Burn CPU repetition, which yields the same matrix again) is hoisted or dropped.
    const GridFrame* opaque = &grid;
    asm volatile("" : "+r"(opaque));
    Matrix4x4 world = PlaceCube(*opaque, row, column);
    if (burnCpu) {
        for (unsigned i = 0; i < kBurnRepetitions; ++i) {
            asm volatile("" : "+r"(opaque));
            world = PlaceCube(*opaque, row, column);
        }
    }
    record->world = world;
    record->view = Transpose(camera.view);
    record->projection = Transpose(camera.projection);
}

double MeasureAppOnly(unsigned n, bool burnCpu, const Camera& camera, unsigned repetitions) {
    std::vector<double> taken(std::max(1u, repetitions));
    for (unsigned repetition = 0; repetition < taken.size(); ++repetition) {
        auto start = std::chrono::steady_clock::now();
        GridFrame grid = MakeGridFrame(n, 0.25f * static_cast<float>(repetition), camera);
        for (unsigned row = 0; row < n; ++row) {
            for (unsigned column = 0; column < n; ++column) {
                CubeConstants record;
                ComputeCubeConstants(grid, camera, row, column, burnCpu, &record);
                // Keeps the record alive, as the upload that ends every cube would.
                asm volatile("" : : "r"(&record) : "memory");
            }
        }
        taken[repetition] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(taken.begin(), taken.end());
    return taken[taken.size() / 2];
}

} // namespace rova::bench
