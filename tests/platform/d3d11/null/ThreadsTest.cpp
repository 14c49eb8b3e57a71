// Deferred contexts of the null device used from several threads at once.
#include "NullFixture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

namespace {

using namespace rova::testing;

// Deferred contexts record on their own threads at once, as the program's workers do; ThreadSanitizer
// checks that they share nothing mutable.
TEST_F(NullDeviceTest, DeferredContextsRecordOnTheirOwnThreads) {
    constexpr int kThreads = 6;
    constexpr int kDraws = 2000;
    ID3D11Buffer* dyn =
        MakeBuffer(192, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE);
    ID3D11Buffer* cb = MakeBuffer(192, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0);
    std::vector<ID3D11DeviceContext*> contexts;
    std::vector<ID3D11CommandList*> lists(kThreads);
    for (int i = 0; i < kThreads; ++i)
        contexts.push_back(MakeDeferred());
    for (bool recording : {true, false}) {
        rova::d3d11::null::SetRecording(device, recording);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ID3D11DeviceContext* c = contexts[t];
                c->VSSetConstantBuffers(0, 1, t % 2 ? &dyn : &cb);
                for (int i = 0; i < kDraws; ++i) {
                    auto bytes = Pattern(static_cast<unsigned char>(t * 16 + i));
                    if (t % 2) {
                        D3D11_MAPPED_SUBRESOURCE m{};
                        if (c->Map(dyn, 0, D3D11_MAP_WRITE_DISCARD, 0, &m) == S_OK) {
                            std::memcpy(m.pData, bytes.data(), bytes.size());
                            c->Unmap(dyn, 0);
                        }
                    } else {
                        c->UpdateSubresource(cb, 0, nullptr, bytes.data(), 0, 0);
                    }
                    c->DrawIndexed(36, 0, 0);
                }
                c->FinishCommandList(FALSE, &lists[t]);
            });
        }
        for (std::thread& th : threads)
            th.join();
        rova::d3d11::null::ClearRecord(context);
        for (ID3D11CommandList*& list : lists) {
            ASSERT_NE(list, nullptr);
            context->ExecuteCommandList(list, FALSE);
            list->Release();
            list = nullptr;
        }
        const CallRecord& r = Record(context);
        std::size_t draws = 0;
        for (const RecordedCall& call : r.calls)
            draws += call.kind == CallKind::DrawIndexed;
        EXPECT_EQ(draws, recording ? std::size_t{kThreads * kDraws} : 0u);
        if (recording) {
            // Task 1's (Map/Unmap) records arrive in its own order, after task 0's.
            std::size_t firstOfTask1 = 1 + 2 * kDraws + 1;
            ASSERT_GT(r.calls.size(), firstOfTask1 + 3);
            EXPECT_EQ(r.calls[firstOfTask1].kind, CallKind::ExecuteCommandList);
            EXPECT_EQ(r.calls[firstOfTask1 + 3].kind, CallKind::Unmap);
            auto data = r.Data(r.calls[firstOfTask1 + 3]);
            auto expected = Pattern(16);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), expected.begin(), expected.end()));
        }
    }
    for (ID3D11DeviceContext* c : contexts)
        c->Release();
    dyn->Release();
    cb->Release();
}

} // namespace
