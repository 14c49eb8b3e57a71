// A frame's cube drawing: all rows on the main thread in Immediate mode; in Deferred mode the rows cut
// into consecutive bands, one task per band on the 12-thread pool (task i records on deferred context
// i into slot i), then the lists executed in task order. The pool's wait is the only synchronisation.
// Task objects and their queued copies live in the renderer's task storage, not on the heap.
// If fewer deferred contexts exist than threadCount (a creation failed), the rows are split over the
// contexts that exist, so every row is still drawn and no task indexes past the arrays.
#include "CubeRenderer.h"

#include "../app/RenderSettings.h"
#include "../loop/GameLoop.h"

#include <boost/function.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

void CubeRenderer::Render(const Camera& camera) {
    if (immediateMode) {
        FrameTrace& trace = owner->trace;
        const std::int64_t begin = trace.Mark();
        RenderRange(0, 0, cubesPerSide, camera);
        trace.AddSince(FrameTrace::kMainLane, TraceSpanKind::Record, begin, -1,
                       static_cast<std::int32_t>(cubesPerSide));
    } else {
        DispatchTasks(camera);
        ExecuteCommandLists();
    }
}

void CubeRenderer::DispatchTasks(const Camera& camera) {
    const unsigned rows = cubesPerSide;
    const unsigned tasks = std::min<unsigned>(threadCount, owner->graphics.GetDeferredContextCount());
    if (tasks == 0) {
        taskCount = 0;
        if (!noContextReported)
            std::fputs("rova: no deferred context exists; Deferred frames draw no cubes\n", stderr);
        noContextReported = true;
        return;
    }
    if (rowsPerTask.size() < tasks)
        rowsPerTask.resize(tasks);
    taskCount = SplitRows(rowsPerTask.data(), rows, tasks);

    taskStorage.Rewind(); // every task of the last frame was destroyed before its wait returned
    const TaskAllocator<char> allocator(&taskStorage);
    unsigned first = 0;
    for (unsigned i = 0; i < taskCount; ++i) {
        const unsigned end = first + rowsPerTask[i]; // the counts add up to rows: no band runs past the grid
        boost::function0<void> task(
            std::bind(&CubeRenderer::RenderBand, this, i, first, end, std::cref(camera)), allocator);
        workerPool.Schedule(task);
        first = end;
    }
    const std::int64_t waitBegin = owner->trace.Mark();
    workerPool.Wait(0);
    owner->trace.AddSince(FrameTrace::kMainLane, TraceSpanKind::Wait, waitBegin);
}

// A Deferred task. Its span is taken here, around RenderRange, which is in a file of its own: a trace
// value held live across the per-cube loop cost that loop a spilled register (4 instructions a cube).
void CubeRenderer::RenderBand(unsigned taskIndex, unsigned firstRow, unsigned endRow, const Camera& camera) {
    const std::int64_t begin = owner->trace.Mark();
    RenderRange(taskIndex, firstRow, endRow, camera);
    TraceBand(taskIndex, endRow - firstRow, begin);
}

// On the worker's own lane; a band run by a thread that is no worker (a pool without any) on the main one.
void CubeRenderer::TraceBand(unsigned taskIndex, unsigned rows, std::int64_t begin) {
    FrameTrace& trace = owner->trace;
    if (!trace.Tracing())
        return;
    const std::size_t worker = WorkerPool::CurrentWorker();
    const unsigned lane = worker == WorkerPool::kNotAWorker
                              ? FrameTrace::kMainLane
                              : FrameTrace::kFirstWorkerLane + static_cast<unsigned>(worker);
    trace.Add(lane, TraceSpanKind::Band, begin, FrameTrace::Now(), static_cast<std::int32_t>(taskIndex),
              static_cast<std::int32_t>(rows));
}

void CubeRenderer::ExecuteCommandLists() {
    GraphicsDevice& graphics = owner->graphics;
    ID3D11DeviceContext* immediate = graphics.GetImmediateContext();
    FrameTrace& trace = owner->trace;
    for (unsigned i = 0; i < taskCount; ++i) {
        ID3D11CommandList** slot = graphics.GetCommandListSlot(i);
        if (!*slot) {
            ReportEmptySlot(i);
            continue;
        }
        const std::int64_t begin = trace.Mark();
        immediate->ExecuteCommandList(*slot, FALSE);
        (*slot)->Release();
        *slot = nullptr;
        trace.AddSince(FrameTrace::kMainLane, TraceSpanKind::Execute, begin, static_cast<std::int32_t>(i));
    }
}

// A task whose FinishCommandList failed leaves its slot empty; that band is missing from the frame.
void CubeRenderer::ReportEmptySlot(unsigned index) {
    if (emptySlotReported)
        return;
    std::fprintf(stderr, "rova: command list %u was not finished; its rows are not drawn (reported once)\n",
                 index);
    emptySlotReported = true;
}

unsigned CubeRenderer::SplitRows(unsigned* rowsPerTask, unsigned rows, unsigned tasks) {
    const unsigned quotient = rows / tasks;
    const unsigned remainder = rows % tasks;
    for (unsigned i = 0; i < tasks; ++i)
        rowsPerTask[i] = quotient;
    for (unsigned i = 0; i < remainder; ++i)
        rowsPerTask[i] += 1;
    return quotient > 0 ? tasks : remainder; // fewer rows than tasks: one row per task
}
