// The device's time per frame through the Direct3D 11 API only (a disjoint query around two timestamps),
// so that the same calls run on our layer and on a real driver (the program's ROVA_TRACE, the harness). A
// frame's queries are read when they have answered, never waited for: a few frames later, or once the caller
// has waited for its frames.
#pragma once

#include <windows.h>

#include <d3d11.h>

#include <array>
#include <cstddef>
#include <cstdint>

// What a frame's three queries said: GetData's results and, where S_OK, their data.
struct QueryAnswers {
    HRESULT disjoint = S_FALSE;
    HRESULT begin = S_FALSE;
    HRESULT end = S_FALSE;
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT disjointData{};
    UINT64 beginTicks = 0;
    UINT64 endTicks = 0;
};

enum class DeviceAnswer { Pending, NoTime, Seconds };
struct DeviceReading {
    DeviceAnswer answer = DeviceAnswer::Pending;
    double seconds = 0;
};

// Pending until all three have answered; no time for a disjoint bracket, a failed query, a zero
// frequency or timestamps out of order.
DeviceReading ReadAnswers(const QueryAnswers& answers);

class DeviceTimer {
public:
    static constexpr std::size_t kSlots = 4; // frames in flight are two: a slot is reused four frames on
    static constexpr std::size_t kTurnFrames =
        64; // frames of a turn that can be timed (rova-bench's are 32 at most)

    DeviceTimer() = default;
    DeviceTimer(const DeviceTimer&) = delete;
    DeviceTimer& operator=(const DeviceTimer&) = delete;
    ~DeviceTimer() { Release(); }

    // False, with every query released, when one cannot be made: the timer then stays off.
    bool Create(ID3D11Device* device);
    void Release();
    bool Active() const { return active; }

    // Numbers the next frames 0, 1, ... and forgets the brackets not yet read.
    void StartTurn();
    // Around one frame's work on the immediate context; a slot that has not answered by its reuse is
    // dropped, not waited for.
    void Begin(ID3D11DeviceContext* context);
    void End(ID3D11DeviceContext* context);
    // Reads every bracket that has answered since; never waits.
    void Collect(ID3D11DeviceContext* context);
    // A bracket ended and not yet answered (nor dropped).
    bool Pending() const;
    // Seconds the device worked on the turn's frame k; < 0 where it gave no time or has not answered.
    double Seconds(std::size_t frame) const { return active && frame < kTurnFrames ? times[frame] : -1.0; }

private:
    struct Slot {
        ID3D11Query* disjoint = nullptr;
        ID3D11Query* begin = nullptr;
        ID3D11Query* end = nullptr;
        std::size_t frame = 0;
        bool pending = false;
    };
    static DeviceReading Read(ID3D11DeviceContext* context, const Slot& slot);
    void ReadSlot(ID3D11DeviceContext* context, Slot* slot);

    std::array<Slot, kSlots> slots{};
    std::array<double, kTurnFrames> times{};
    std::size_t next = 0; // the turn's frame number of the next Begin
    bool active = false;
};
