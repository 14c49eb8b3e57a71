// Queries made once and reused in a ring: nothing is made, locked or allocated per frame.
#include "DeviceTimer.h"

DeviceReading ReadAnswers(const QueryAnswers& answers) {
    for (HRESULT result : {answers.disjoint, answers.begin, answers.end}) {
        if (result == S_FALSE)
            return {DeviceAnswer::Pending, 0};
        if (result != S_OK)
            return {DeviceAnswer::NoTime, 0};
    }
    const D3D11_QUERY_DATA_TIMESTAMP_DISJOINT& data = answers.disjointData;
    if (data.Disjoint || data.Frequency == 0 || answers.endTicks < answers.beginTicks)
        return {DeviceAnswer::NoTime, 0};
    const double ticks = static_cast<double>(answers.endTicks - answers.beginTicks);
    return {DeviceAnswer::Seconds, ticks / static_cast<double>(data.Frequency)};
}

bool DeviceTimer::Create(ID3D11Device* device) {
    Release();
    const D3D11_QUERY_DESC disjointDesc{D3D11_QUERY_TIMESTAMP_DISJOINT, 0};
    const D3D11_QUERY_DESC timestampDesc{D3D11_QUERY_TIMESTAMP, 0};
    for (Slot& slot : slots) {
        if (FAILED(device->CreateQuery(&disjointDesc, &slot.disjoint)) ||
            FAILED(device->CreateQuery(&timestampDesc, &slot.begin)) ||
            FAILED(device->CreateQuery(&timestampDesc, &slot.end))) {
            Release();
            return false;
        }
    }
    active = true;
    StartTurn();
    return true;
}

void DeviceTimer::Release() {
    for (Slot& slot : slots) {
        for (ID3D11Query** query : {&slot.disjoint, &slot.begin, &slot.end}) {
            if (*query != nullptr)
                (*query)->Release();
            *query = nullptr;
        }
        slot.pending = false;
    }
    active = false;
}

void DeviceTimer::StartTurn() {
    times.fill(-1.0);
    for (Slot& slot : slots)
        slot.pending = false;
    next = 0;
}

void DeviceTimer::Begin(ID3D11DeviceContext* context) {
    if (!active)
        return;
    Slot& slot = slots[next % kSlots];
    if (slot.pending)
        ReadSlot(context, &slot);
    slot.pending = false; // still unanswered: dropped rather than waited for
    slot.frame = next++;
    context->Begin(slot.disjoint);
    context->End(slot.begin);
}

void DeviceTimer::End(ID3D11DeviceContext* context) {
    if (!active || next == 0)
        return;
    Slot& slot = slots[(next - 1) % kSlots];
    context->End(slot.end);
    context->End(slot.disjoint);
    slot.pending = true;
}

void DeviceTimer::Collect(ID3D11DeviceContext* context) {
    if (!active)
        return;
    for (Slot& slot : slots)
        if (slot.pending)
            ReadSlot(context, &slot);
}

bool DeviceTimer::Pending() const {
    for (const Slot& slot : slots)
        if (slot.pending)
            return true;
    return false;
}

DeviceReading DeviceTimer::Read(ID3D11DeviceContext* context, const Slot& slot) {
    constexpr UINT kNoFlush = D3D11_ASYNC_GETDATA_DONOTFLUSH;
    QueryAnswers answers;
    answers.disjoint =
        context->GetData(slot.disjoint, &answers.disjointData, sizeof answers.disjointData, kNoFlush);
    answers.begin = context->GetData(slot.begin, &answers.beginTicks, sizeof answers.beginTicks, kNoFlush);
    answers.end = context->GetData(slot.end, &answers.endTicks, sizeof answers.endTicks, kNoFlush);
    return ReadAnswers(answers);
}

void DeviceTimer::ReadSlot(ID3D11DeviceContext* context, Slot* slot) {
    const DeviceReading reading = Read(context, *slot);
    if (reading.answer == DeviceAnswer::Pending)
        return;
    slot->pending = false;
    if (reading.answer == DeviceAnswer::Seconds && slot->frame < kTurnFrames)
        times[slot->frame] = reading.seconds;
}
