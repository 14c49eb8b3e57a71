// The reference draws what ROVA draws: on the null device, which records every call, ROVA's uploaded
// 192-byte records, in GPU order, equal the records the reference computes for the same cubes, and
// its vertex and index buffers hold the cube written out in the test.
#include "measure/RovaRunner.h"
#include "reference/CubeStream.h"

#include "null/NullDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

namespace rova::bench {
namespace {

namespace null = d3d11::null;

class DrawStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::filesystem::current_path(ROVA_SHADER_DIR);
        runner = new RovaRunner; // lives to the end, with the process's gameLoop it uses
        std::string error;
        ASSERT_TRUE(runner->Initialize(Target::Null, 320, 240, &error)) << error;
        null::SetRecording(runner->Loop().graphics.GetDevice(), true);
    }

    // The 192-byte uploads of one frame as the immediate context saw them, lists spliced in.
    // The frame is drawn at the schedule's moment `time`, as the sweep draws it.
    static std::vector<CubeConstants> RecordsOfOneFrame(const Combination& combination, float time) {
        ID3D11DeviceContext* immediate = runner->Loop().graphics.GetImmediateContext();
        runner->Apply(combination);
        null::ClearRecord(immediate);
        runner->RunFrameAt(time);
        const null::CallRecord& record = null::GetRecord(immediate);
        std::vector<CubeConstants> records;
        unsigned draws = 0;
        for (const null::RecordedCall& call : record.calls) {
            bool upload =
                call.kind == null::CallKind::UpdateSubresource || call.kind == null::CallKind::Unmap;
            if (upload && call.dataSize == sizeof(CubeConstants)) {
                CubeConstants constants;
                std::memcpy(&constants, record.Data(call).data(), sizeof constants);
                records.push_back(constants);
            }
            if (call.kind == null::CallKind::DrawIndexed) {
                EXPECT_EQ(call.indexCount, kCubeIndexCount);
                ++draws;
            }
        }
        EXPECT_EQ(draws, combination.Draws());
        null::ClearRecord(immediate);
        return records;
    }

    static RovaRunner* runner;
};

RovaRunner* DrawStreamTest::runner = nullptr;

TEST_F(DrawStreamTest, RecordsMatchInGpuOrder) {
    const Combination combinations[] = {
        {.target = Target::Null,
         .n = 5,
         .mode = Mode::Immediate,
         .threads = 0,
         .method = Method::UpdateSubresource,
         .burn = false},
        {.target = Target::Null,
         .n = 5,
         .mode = Mode::Deferred,
         .threads = 3,
         .method = Method::MapUnmap,
         .burn = false},
        {.target = Target::Null,
         .n = 3,
         .mode = Mode::Deferred,
         .threads = 4,
         .method = Method::UpdateSubresource,
         .burn = true}, // fewer rows than tasks
        {.target = Target::Null,
         .n = 64,
         .mode = Mode::Immediate,
         .threads = 0,
         .method = Method::MapUnmap,
         .burn = true},
    };
    float time = 0.4f;
    for (const Combination& combination : combinations) {
        time += 0.35f;
        std::vector<CubeConstants> records = RecordsOfOneFrame(combination, time);
        ASSERT_EQ(records.size(), combination.Draws());
        GridFrame grid = MakeGridFrame(combination.n, time, runner->GetCamera());
        for (unsigned i = 0; i < records.size(); ++i) {
            CubeConstants expected;
            ComputeCubeConstants(grid, runner->GetCamera(), i / combination.n, i % combination.n,
                                 combination.burn, &expected);
            ASSERT_EQ(std::memcmp(&records[i], &expected, sizeof expected), 0)
                << ModeName(combination.mode) << " N=" << combination.n << " cube " << i;
        }
    }
}

// The cube written out here, not taken from render/Cube.h, which both ROVA and the reference upload:
// corners at +-1 with their colours, and twelve triangles clockwise from outside.
TEST_F(DrawStreamTest, BuffersHoldTheTutorialCube) {
    const float vertices[8][7] = {
        {-1, 1, -1, 0, 0, 1, 1},  {1, 1, -1, 0, 1, 0, 1},  {1, 1, 1, 0, 1, 1, 1},  {-1, 1, 1, 1, 0, 0, 1},
        {-1, -1, -1, 1, 0, 1, 1}, {1, -1, -1, 1, 1, 0, 1}, {1, -1, 1, 1, 1, 1, 1}, {-1, -1, 1, 0, 0, 0, 1},
    };
    const std::uint16_t indices[36] = {3, 1, 0, 2, 1, 3, 0, 5, 4, 1, 5, 0, 3, 4, 7, 0, 4, 3,
                                       1, 6, 5, 2, 6, 1, 2, 7, 6, 3, 7, 2, 6, 4, 5, 7, 4, 6};
    bool sawVertices = false, sawIndices = false;
    for (const null::Creation& creation : null::GetCreations(runner->Loop().graphics.GetDevice())) {
        if (creation.kind != null::CreationKind::Buffer || !creation.hasInitialData)
            continue;
        if (creation.bufferDesc.BindFlags == D3D11_BIND_VERTEX_BUFFER) {
            ASSERT_EQ(creation.initialData.size(), sizeof vertices);
            EXPECT_EQ(std::memcmp(creation.initialData.data(), vertices, sizeof vertices), 0);
            sawVertices = true;
        }
        if (creation.bufferDesc.BindFlags == D3D11_BIND_INDEX_BUFFER) {
            ASSERT_EQ(creation.initialData.size(), sizeof indices);
            EXPECT_EQ(std::memcmp(creation.initialData.data(), indices, sizeof indices), 0);
            sawIndices = true;
        }
    }
    EXPECT_TRUE(sawVertices);
    EXPECT_TRUE(sawIndices);
}

} // namespace
} // namespace rova::bench
