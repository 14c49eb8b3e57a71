// Timestamp, disjoint and event queries in frames, on the null and on the Vulkan device: a frame bracketed
// by them answers once its fence has signalled (the null device at once), in order, with a frequency and
// not disjoint (disjoint on a queue without timestamps: the gpu-no-timestamps profile); a timestamp a
// deferred context ended answers after the list is executed, between what the immediate context wrote
// around it; GetData without D3D11_ASYNC_GETDATA_DONOTFLUSH submits the frame recorded so far.
#include "vulkan/Support.h"

#include <Backend.h>

#include <memory>
#include <string>
#include <vector>

namespace rova::test {
namespace {

using d3d11::Backend;

struct Queries {
    ID3D11Query* disjoint = nullptr;
    ID3D11Query* begin = nullptr;
    ID3D11Query* end = nullptr;
    ID3D11Query* event = nullptr;
};

class QueryFixture : public VulkanTest {
protected:
    explicit QueryFixture(Backend on) : backend(on) {}
    void SetUp() override {
        VulkanTest::SetUp();
        d3d11::SelectBackend(backend);
        target = std::make_unique<Target>();
        ASSERT_TRUE(target->swapChain);
        scene = std::make_unique<CubeScene>(target->device);
    }
    void TearDown() override {
        for (ID3D11Query*& query : made)
            SafeRelease(query);
        scene.reset();
        target.reset();
        d3d11::SelectBackend(Backend::Vulkan);
        VulkanTest::TearDown();
    }

    bool OnNull() const { return backend == Backend::Null; }
    // Frames the null device answers at once; on a profile without timestamps every bracket is disjoint.
    bool ExpectDisjoint() const { return !OnNull() && OnProfile("gpu-no-timestamps"); }

    void Make(ID3D11Query** query, D3D11_QUERY type) {
        const D3D11_QUERY_DESC desc{type, 0};
        ASSERT_EQ(target->device->CreateQuery(&desc, query), S_OK);
        made.push_back(*query);
    }
    void MakeAll(Queries* q) {
        Make(&q->disjoint, D3D11_QUERY_TIMESTAMP_DISJOINT);
        Make(&q->begin, D3D11_QUERY_TIMESTAMP);
        Make(&q->end, D3D11_QUERY_TIMESTAMP);
        Make(&q->event, D3D11_QUERY_EVENT);
    }

    void DrawCubes(ID3D11DeviceContext* on, int count) {
        target->Bind(on);
        scene->Bind(on);
        for (int i = 0; i < count; ++i)
            scene->Draw(on, MakeRotationY(0.1f * static_cast<float>(i)));
    }
    // Enough frames after the one presented that its fence has been waited for (two frames in flight).
    void PresentFramesAfter() {
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(target->swapChain->Present(0, 0), S_OK);
    }
    template <typename T> T Answer(ID3D11Query* query) {
        T value{};
        EXPECT_EQ(target->context->GetData(query, &value, sizeof value, D3D11_ASYNC_GETDATA_DONOTFLUSH),
                  S_OK);
        return value;
    }

    const Backend backend;
    std::unique_ptr<Target> target;
    std::unique_ptr<CubeScene> scene;
    std::vector<ID3D11Query*> made; // released after the test
};

class QueryTest : public QueryFixture, public ::testing::WithParamInterface<Backend> {
protected:
    QueryTest() : QueryFixture(GetParam()) {}
};

// Only the Vulkan device has frames to submit; the null device answers at once.
class VulkanQueryTest : public QueryFixture {
protected:
    VulkanQueryTest() : QueryFixture(Backend::Vulkan) {}
};

TEST_P(QueryTest, AFrameBracketedByTimestampsAnswersAfterItsFence) {
    Queries q;
    MakeAll(&q);
    ID3D11DeviceContext* context = target->context;
    const float black[4] = {0, 0, 0, 1};
    context->Begin(q.disjoint);
    context->End(q.begin);
    context->ClearRenderTargetView(target->renderTarget, black);
    DrawCubes(context, 50);
    context->End(q.end);
    context->End(q.event);
    context->End(q.disjoint);
    if (!OnNull()) { // not submitted yet, and DONOTFLUSH keeps it so
        EXPECT_EQ(context->GetData(q.end, nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_FALSE);
    }
    ASSERT_EQ(target->swapChain->Present(0, 0), S_OK);
    PresentFramesAfter();

    const auto disjoint = Answer<D3D11_QUERY_DATA_TIMESTAMP_DISJOINT>(q.disjoint);
    const auto begin = Answer<UINT64>(q.begin), end = Answer<UINT64>(q.end);
    EXPECT_EQ(Answer<BOOL>(q.event), TRUE);
    EXPECT_GT(disjoint.Frequency, 0u);
    EXPECT_EQ(disjoint.Disjoint, ExpectDisjoint() ? TRUE : FALSE);
    if (!disjoint.Disjoint) { // 50 draws lie between them: written, and in order
        EXPECT_GT(end, begin);
        EXPECT_LT(static_cast<double>(end - begin) / static_cast<double>(disjoint.Frequency), 60.0)
            << "begin " << begin << ", end " << end << ", frequency " << disjoint.Frequency;
    }
    // Asked again, the same answer; and a second frame's timestamps come after the first's.
    EXPECT_EQ(Answer<UINT64>(q.end), end);
    context->Begin(q.disjoint);
    context->End(q.begin);
    context->End(q.disjoint);
    ASSERT_EQ(target->swapChain->Present(0, 0), S_OK);
    PresentFramesAfter();
    if (!ExpectDisjoint()) {
        EXPECT_GE(Answer<UINT64>(q.begin), end);
    }
}

TEST_P(QueryTest, ADeferredTimestampAnswersAfterTheListIsExecuted) {
    Queries q;
    MakeAll(&q);
    ID3D11Query* recorded = nullptr;
    Make(&recorded, D3D11_QUERY_TIMESTAMP);
    ID3D11DeviceContext* deferred = nullptr;
    ASSERT_EQ(target->device->CreateDeferredContext(0, &deferred), S_OK);
    DrawCubes(deferred, 20);
    deferred->End(recorded);
    DrawCubes(deferred, 20);
    ID3D11CommandList* list = nullptr;
    ASSERT_EQ(deferred->FinishCommandList(FALSE, &list), S_OK);
    ID3D11DeviceContext* context = target->context;
    EXPECT_EQ(context->GetData(recorded, nullptr, 0, 0), DXGI_ERROR_INVALID_CALL) << "not executed yet";

    context->Begin(q.disjoint);
    context->End(q.begin);
    context->ExecuteCommandList(list, FALSE);
    context->End(q.end);
    context->End(q.disjoint);
    list->Release();
    deferred->Release();
    ASSERT_EQ(target->swapChain->Present(0, 0), S_OK);
    PresentFramesAfter();

    const auto disjoint = Answer<D3D11_QUERY_DATA_TIMESTAMP_DISJOINT>(q.disjoint);
    const auto begin = Answer<UINT64>(q.begin), middle = Answer<UINT64>(recorded),
               end = Answer<UINT64>(q.end);
    EXPECT_EQ(disjoint.Disjoint, ExpectDisjoint() ? TRUE : FALSE);
    if (!disjoint.Disjoint) {
        EXPECT_GE(middle, begin);
        EXPECT_GE(end, middle);
    }
}

// D3D11_ASYNC_GETDATA_DONOTFLUSH: with it the frame stays unsubmitted, without it GetData submits what was
// recorded, so that the query comes to answer; but not a frame with a clear still pending (of the back
// buffer it would acquire the swap chain's image as the frame is submitted). WaitForGpu waits only for
// what was submitted, so the query answers after it exactly when the frame was.
TEST_F(VulkanQueryTest, GetDataWithoutDoNotFlushSubmitsTheFrame) {
    const float black[4] = {0, 0, 0, 1};
    for (const bool clearPending : {false, true}) {
        ID3D11Query* query = nullptr;
        Make(&query, D3D11_QUERY_TIMESTAMP);
        ID3D11DeviceContext* context = target->context;
        if (clearPending)
            context->ClearRenderTargetView(target->renderTarget, black);
        context->End(query);
        EXPECT_EQ(context->GetData(query, nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_FALSE);
        d3d11::vulkan::WaitForGpu(target->device);
        EXPECT_EQ(context->GetData(query, nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_FALSE)
            << "submitted although GetData said not to flush";
        EXPECT_EQ(context->GetData(query, nullptr, 0, 0), S_FALSE);
        d3d11::vulkan::WaitForGpu(target->device);
        EXPECT_EQ(context->GetData(query, nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH),
                  clearPending ? S_FALSE : S_OK)
            << (clearPending ? "a frame with a clear pending was split" : "the frame was not submitted");
        // The frame goes on as usual afterwards, and its query answers after Present.
        DrawCubes(context, 5);
        EXPECT_EQ(target->swapChain->Present(0, 0), S_OK);
        PresentFramesAfter();
        EXPECT_EQ(context->GetData(query, nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, QueryTest, ::testing::Values(Backend::Null, Backend::Vulkan),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param == Backend::Null ? "Null" : "Vulkan");
                         });

} // namespace
} // namespace rova::test
