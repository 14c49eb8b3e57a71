// Null contexts: Map's rules on immediate and deferred contexts, what a record holds, and how
// command lists are spliced into the executing context's record.
#include "NullFixture.h"

#include <array>
#include <cstring>

namespace {

using namespace rova::testing;

// Drives null contexts with D3D11 calls, then compares return codes and the CallRecord of the
// context with what was passed in. A call's payload bytes are looked up through its record, so a
// call has to be paired with the record that holds it. The order of kinds is asserted before
// single calls are checked, because those checks use fixed indexes. Work on a deferred context
// moves into a command list at FinishCommandList and shows up in the immediate context's record
// once that list is executed.
std::vector<unsigned char> Bytes(const CallRecord& record, const RecordedCall& call) {
    auto data = record.Data(call);
    return {data.begin(), data.end()};
}

// Turns an expected pattern into the type Bytes returns, so one EXPECT_EQ compares length and
// content together.
std::vector<unsigned char> Vec(const std::array<unsigned char, 192>& a) {
    return {a.begin(), a.end()};
}

TEST_F(NullDeviceTest, MapFollowsUsageAndContextRules) {
    constexpr UINT kWrite = D3D11_CPU_ACCESS_WRITE;
    constexpr UINT kRead = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer* dynamicCb = MakeBuffer(192, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, kWrite);
    ID3D11Buffer* defaultCb = MakeBuffer(192, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0);
    ID3D11Buffer* staging = MakeBuffer(64, D3D11_USAGE_STAGING, 0, kRead | kWrite);
    ID3D11DeviceContext* deferred = MakeDeferred();
    struct Case {
        const char* what;
        ID3D11DeviceContext* on;
        ID3D11Buffer* buffer;
        D3D11_MAP type;
        UINT subresource;
        HRESULT expected;
    } cases[] = {
        {"discard, dynamic, immediate", context, dynamicCb, D3D11_MAP_WRITE_DISCARD, 0, S_OK},
        {"discard, dynamic, deferred", deferred, dynamicCb, D3D11_MAP_WRITE_DISCARD, 0, S_OK},
        {"discard, default", context, defaultCb, D3D11_MAP_WRITE_DISCARD, 0, E_INVALIDARG},
        {"discard, default, deferred", deferred, defaultCb, D3D11_MAP_WRITE_DISCARD, 0, E_INVALIDARG},
        {"no-overwrite, deferred", deferred, dynamicCb, D3D11_MAP_WRITE_NO_OVERWRITE, 0, E_INVALIDARG},
        {"write, dynamic", context, dynamicCb, D3D11_MAP_WRITE, 0, E_INVALIDARG},
        {"read-write, staging", context, staging, D3D11_MAP_READ_WRITE, 0, S_OK},
        {"read, staging, deferred", deferred, staging, D3D11_MAP_READ, 0, E_INVALIDARG},
        {"subresource 1", context, dynamicCb, D3D11_MAP_WRITE_DISCARD, 1, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        // The non-null start value makes a refused Map prove that it clears pData; with a null
        // start, a Map that left the output untouched would pass as well.
        D3D11_MAPPED_SUBRESOURCE mapped{reinterpret_cast<void*>(1), 7, 7};
        EXPECT_EQ(c.on->Map(c.buffer, c.subresource, c.type, 0, &mapped), c.expected) << c.what;
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(mapped.pData, nullptr) << c.what;
            // 64 bytes fit the smallest buffer mapped here, the staging one; the dynamic buffer
            // has 192.
            std::memset(mapped.pData, 0xab, 64); // writable
            // Needed between rows, since dynamicCb is mapped again later and a buffer that is
            // still mapped is refused, as the check after the loop shows. The accepted rows use
            // subresource 0.
            c.on->Unmap(c.buffer, 0);
        } else {
            EXPECT_EQ(mapped.pData, nullptr) << c.what;
        }
    }
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // A missing output is refused before the buffer counts as mapped: the same Map with an output
    // succeeds on the next line.
    EXPECT_EQ(context->Map(dynamicCb, 0, D3D11_MAP_WRITE_DISCARD, 0, nullptr), E_INVALIDARG);
    ASSERT_EQ(context->Map(dynamicCb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    // For a buffer the row pitch is its whole ByteWidth.
    EXPECT_EQ(mapped.RowPitch, 192u);
    EXPECT_EQ(context->Map(dynamicCb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG); // mapped twice
    context->Unmap(dynamicCb, 0);
    for (ID3D11Buffer* b : {dynamicCb, defaultCb, staging})
        b->Release();
    deferred->Release();
}

TEST_F(NullDeviceTest, RecordKeepsEveryArgumentAndUploadedBytes) {
    ID3D11Buffer* cb = MakeBuffer(192, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0);
    ID3D11Buffer* dyn =
        MakeBuffer(192, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE);
    ID3D11Buffer* vb = MakeBuffer(224, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
    // Two different seeds, so that bytes of UpdateSubresource and bytes written through Map cannot
    // be confused in the record.
    auto first = Pattern(1);
    auto second = Pattern(100);
    UINT stride = 28, offset = 0;
    D3D11_VIEWPORT viewport{0, 0, 800, 600, 0, 1};
    context->VSSetConstantBuffers(0, 1, &cb);
    context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    // The vertex buffer serves as index buffer too, because what is checked is the recorded
    // pointer, format and offset.
    context->IASetIndexBuffer(vb, DXGI_FORMAT_R16_UINT, 4);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->RSSetViewports(1, &viewport);
    // A null box means the whole resource, so 192 bytes are taken from first and hasBox stays
    // false.
    context->UpdateSubresource(cb, 0, nullptr, first.data(), 0, 0);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(dyn, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, second.data(), 192);
    context->Unmap(dyn, 0);
    context->DrawIndexed(36, 3, -2);

    const CallRecord& r = Record(context);
    // Fatal on a mismatch, because the checks below index calls 0 to 8 directly.
    ASSERT_EQ(Kinds(r), (std::vector<CallKind>{CallKind::VSSetConstantBuffers, CallKind::IASetVertexBuffers,
                                               CallKind::IASetIndexBuffer, CallKind::IASetPrimitiveTopology,
                                               CallKind::RSSetViewports, CallKind::UpdateSubresource,
                                               CallKind::Map, CallKind::Unmap, CallKind::DrawIndexed}));
    EXPECT_EQ(r.calls[0].count, 1u);
    EXPECT_EQ(r.calls[0].bound[0], cb);
    EXPECT_EQ(r.calls[1].strides[0], 28u);
    EXPECT_EQ(r.calls[2].object, vb);
    // The format field is shared between kinds: a DXGI format here, the topology in call 3 and the
    // map type in call 6.
    EXPECT_EQ(r.calls[2].format, static_cast<UINT>(DXGI_FORMAT_R16_UINT));
    EXPECT_EQ(r.calls[2].offset, 4u);
    EXPECT_EQ(r.calls[3].format, static_cast<UINT>(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    EXPECT_EQ(r.calls[4].viewport.Width, 800.0f);
    EXPECT_EQ(r.calls[5].object, cb);
    EXPECT_FALSE(r.calls[5].hasBox);
    EXPECT_EQ(Bytes(r, r.calls[5]), Vec(first));
    EXPECT_EQ(r.calls[6].object, dyn);
    EXPECT_EQ(r.calls[6].format, static_cast<UINT>(D3D11_MAP_WRITE_DISCARD));
    EXPECT_EQ(r.calls[6].result, S_OK);
    // Mapped bytes belong to the Unmap entry, call 7, not to Map: they do not exist until the
    // caller has written them.
    EXPECT_EQ(Bytes(r, r.calls[7]), Vec(second));
    EXPECT_EQ(r.calls[8].indexCount, 36u);
    EXPECT_EQ(r.calls[8].startIndex, 3u);
    EXPECT_EQ(r.calls[8].baseVertex, -2);

    rova::d3d11::null::ClearRecord(context);
    // Recording is switched on the device, while the record is cleared per context. Clearing first
    // makes the emptiness check below cover just the calls made while recording is off.
    rova::d3d11::null::SetRecording(device, false);
    context->DrawIndexed(36, 0, 0);
    ASSERT_EQ(context->Map(dyn, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped),
              S_OK); // memory even when not recording
    std::memcpy(mapped.pData, first.data(), 192);
    context->Unmap(dyn, 0);
    EXPECT_TRUE(Record(context).calls.empty());
    for (ID3D11Buffer* b : {cb, dyn, vb})
        b->Release();
}

TEST_F(NullDeviceTest, ExecuteSplicesListsWhereTheyAreExecuted) {
    ID3D11Buffer* cb = MakeBuffer(192, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0);
    ID3D11DeviceContext* first = MakeDeferred();
    ID3D11DeviceContext* second = MakeDeferred();
    // The seeds 10, 20 and 30 and the index counts 1, 2 and 3 work as tags that show which context
    // a spliced call came from.
    auto a = Pattern(10), b = Pattern(20), c = Pattern(30);
    first->UpdateSubresource(cb, 0, nullptr, a.data(), 0, 0);
    first->DrawIndexed(1, 0, 0);
    second->UpdateSubresource(cb, 0, nullptr, b.data(), 0, 0);
    second->DrawIndexed(2, 0, 0);
    ID3D11CommandList* listA = nullptr;
    ID3D11CommandList* listB = nullptr;
    ASSERT_EQ(first->FinishCommandList(FALSE, &listA), S_OK);
    // TRUE here and FALSE for listA, so the restoreState value checked below must come from this
    // call.
    ASSERT_EQ(second->FinishCommandList(TRUE, &listB), S_OK);
    EXPECT_TRUE(Record(first).calls.empty()); // the calls moved into the list
    const CallRecord& inList = rova::d3d11::null::GetCommandListRecord(listB);
    // The list ends with its own FinishCommandList entry, which carries the restore flag and the
    // list pointer.
    ASSERT_EQ(Kinds(inList), (std::vector<CallKind>{CallKind::UpdateSubresource, CallKind::DrawIndexed,
                                                    CallKind::FinishCommandList}));
    EXPECT_EQ(inList.calls[2].restoreState, TRUE);
    EXPECT_EQ(inList.calls[2].object, listB);

    context->UpdateSubresource(cb, 0, nullptr, c.data(), 0, 0);
    context->ExecuteCommandList(listB, FALSE); // out of recording order on purpose
    context->DrawIndexed(3, 0, 0);
    context->ExecuteCommandList(listA, FALSE);
    // The lists are released before the record is read, so the spliced calls and their bytes must
    // stay readable without the test's references.
    listA->Release();
    listB->Release();

    const CallRecord& r = Record(context);
    // An ExecuteCommandList entry comes first and the calls of its list follow, without their
    // closing FinishCommandList. Call 0 is the direct update, 1 to 3 come from listB, 4 is the
    // direct draw and 5 to 7 come from listA.
    ASSERT_EQ(Kinds(r), (std::vector<CallKind>{CallKind::UpdateSubresource, CallKind::ExecuteCommandList,
                                               CallKind::UpdateSubresource, CallKind::DrawIndexed,
                                               CallKind::DrawIndexed, CallKind::ExecuteCommandList,
                                               CallKind::UpdateSubresource, CallKind::DrawIndexed}));
    EXPECT_EQ(r.calls[1].object, listB);
    EXPECT_EQ(Bytes(r, r.calls[0]), Vec(c));
    EXPECT_EQ(Bytes(r, r.calls[2]), Vec(b));
    EXPECT_EQ(Bytes(r, r.calls[6]), Vec(a));
    EXPECT_EQ(r.calls[3].indexCount, 2u);
    EXPECT_EQ(r.calls[4].indexCount, 3u);
    EXPECT_EQ(r.calls[7].indexCount, 1u);

    ID3D11CommandList* none = reinterpret_cast<ID3D11CommandList*>(1);
    // The immediate context has no list to finish, so the call fails with DXGI_ERROR_INVALID_CALL.
    EXPECT_EQ(context->FinishCommandList(FALSE, &none), DXGI_ERROR_INVALID_CALL);
    first->Release();
    second->Release();
    cb->Release();
}

} // namespace
