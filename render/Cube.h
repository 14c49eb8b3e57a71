// The cube and its place in the grid: the 8 coloured vertices (and their input layout) and 36 indices
// every cube is drawn with, the values a band's cube loops share, and each cube's 192-byte record. The
// renderer draws with these; whatever must produce the very same stream (the benchmark's raw reference,
// tests) uses them too. Nothing here calls an API.
#pragma once

#include "../math/Camera.h"
#include "../math/VectorMath.h"
#include "ComputeBarrier.h"

#include <d3d11.h>

#include <cstdint>

struct CubeVertex {
    Float3 position;
    Float4 color;
};
static_assert(sizeof(CubeVertex) == 28);

// CubeVertex as the vertex shader's inputs "POSITION" and "COLOR" read it.
inline constexpr D3D11_INPUT_ELEMENT_DESC cubeInputLayout[2] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// The vertex shader's constant buffer b0; each matrix stored transposed (column by column).
struct CubeConstants {
    Matrix4x4 world;
    Matrix4x4 view;
    Matrix4x4 projection;
};
static_assert(sizeof(CubeConstants) == 192);

inline constexpr unsigned cubeVertexCount = 8;
inline constexpr unsigned cubeIndexCount = 36;
inline constexpr unsigned burnRepetitions = 50; // Burn CPU: extra rounds of every cube's matrix work

// A cube of edge 2 centred on the origin, one colour per corner.
inline constexpr CubeVertex cubeVertices[cubeVertexCount] = {
    {Float3(-1.0f, 1.0f, -1.0f), Float4(0.0f, 0.0f, 1.0f, 1.0f)},
    {Float3(1.0f, 1.0f, -1.0f), Float4(0.0f, 1.0f, 0.0f, 1.0f)},
    {Float3(1.0f, 1.0f, 1.0f), Float4(0.0f, 1.0f, 1.0f, 1.0f)},
    {Float3(-1.0f, 1.0f, 1.0f), Float4(1.0f, 0.0f, 0.0f, 1.0f)},
    {Float3(-1.0f, -1.0f, -1.0f), Float4(1.0f, 0.0f, 1.0f, 1.0f)},
    {Float3(1.0f, -1.0f, -1.0f), Float4(1.0f, 1.0f, 0.0f, 1.0f)},
    {Float3(1.0f, -1.0f, 1.0f), Float4(1.0f, 1.0f, 1.0f, 1.0f)},
    {Float3(-1.0f, -1.0f, 1.0f), Float4(0.0f, 0.0f, 0.0f, 1.0f)},
};
static_assert(sizeof(cubeVertices) == 224);

// Twelve triangles, clockwise seen from outside (front-facing under the default rasterizer state).
inline constexpr std::uint16_t cubeIndices[cubeIndexCount] = {
    3, 1, 0, 2, 1, 3, // top
    0, 5, 4, 1, 5, 0, // front
    3, 4, 7, 0, 4, 3, // left
    1, 6, 5, 2, 6, 1, // right
    2, 7, 6, 3, 7, 2, // back
    6, 4, 5, 7, 4, 6, // bottom
};
static_assert(sizeof(cubeIndices) == 72);

// What every cube of a frame shares, computed once per band: N, the grid cells per world unit k, the
// scaling S by 1/N and the rotation R at the animation time.
struct CubeGrid {
    unsigned n;
    float k;
    Matrix4x4 scaling;
    Matrix4x4 rotation;
};

inline CubeGrid MakeCubeGrid(unsigned n, float time, const Camera& camera) {
    CubeGrid grid;
    grid.n = n;
    grid.k = static_cast<float>(n) / (camera.distance - 1.0f);
    grid.rotation =
        Multiply(Multiply(MakeRotationX(time), MakeRotationY(time * 2.0f)), MakeRotationZ(time * 0.7f));
    const float s = 1.0f / static_cast<float>(n);
    grid.scaling = MakeScaling(s, s, s);
    return grid;
}

// Scale, then rotate, then move to the cell's centre in the plane z = 0 (x follows the column, y the
// row); transposed for the constant buffer.
inline Matrix4x4 CubeWorld(const CubeGrid& grid, unsigned row, unsigned column) {
    const float n = static_cast<float>(grid.n);
    Matrix4x4 world = Multiply(grid.scaling, grid.rotation);
    world.r[3].x = ((static_cast<float>(column) + 0.5f) - n * 0.5f) / grid.k;
    world.r[3].y = ((static_cast<float>(row) + 0.5f) - n * 0.5f) / grid.k;
    return Transpose(world);
}

// The record of the cube at (row, column): its world matrix (with Burn CPU's repetitions), then the
// camera's view and projection, each transposed anew. The grid is forgotten in place (its values stay
// as they are), which costs nothing, where a copy to forget would cost a store and a load per value.
inline void ComputeCubeConstants(CubeGrid& grid, const Camera& camera, unsigned row, unsigned column,
                                 bool burnCpu, CubeConstants* constants) {
    ForgetValue(grid); // S x R is computed for every cube, not once for all
    Matrix4x4 world = CubeWorld(grid, row, column);
    if (burnCpu) {
        for (unsigned i = 0; i < burnRepetitions; ++i) {
            // Each repetition's result is kept and its inputs forgotten: all fifty are really done.
            ForgetValues(world, grid);
            world = CubeWorld(grid, row, column);
        }
    }
    constants->world = world;
    constants->view = Transpose(camera.view);
    constants->projection = Transpose(camera.projection);
}
