// Memory for the task objects of one Deferred frame. A task (RenderRange bound to the renderer, three row
// values and the camera) is larger than boost::function's own buffer, so the task object and its copy in
// the pool's queue each need memory: they take it here, from one buffer kept from frame to frame, not from
// the heap. Only the main thread allocates (it builds and schedules every task); freeing, on any thread,
// does nothing for memory of the buffer. Not a general allocator: the buffer is reused from its start when
// the next frame begins, when no task of the last one is left; a frame that needs more than the buffer
// holds takes the rest from the heap, and the buffer grows to fit before the next frame.
#pragma once

#include <cstddef>
#include <memory>

class TaskStorage {
public:
    // Only between frames, when nothing allocated here is alive.
    void Rewind();
    void* Allocate(std::size_t size);
    void Free(void* memory);
    bool Owns(const void* memory) const;

private:
    std::unique_ptr<std::max_align_t[]> buffer;
    std::size_t capacity = 0; // bytes
    std::size_t used = 0;
    std::size_t wanted = 0; // bytes asked for since the last rewind, in the buffer or not
};

// The allocator that boost::function is given so that a task's copies live in TaskStorage.
template <typename T> class TaskAllocator {
public:
    using value_type = T;

    explicit TaskAllocator(TaskStorage* storage) : storage(storage) {}
    template <typename U> TaskAllocator(const TaskAllocator<U>& other) : storage(other.Storage()) {}

    T* allocate(std::size_t count) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        return static_cast<T*>(storage->Allocate(count * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t) { storage->Free(memory); }
    TaskStorage* Storage() const { return storage; }

    template <typename U> bool operator==(const TaskAllocator<U>& other) const {
        return storage == other.Storage();
    }
    template <typename U> bool operator!=(const TaskAllocator<U>& other) const {
        return storage != other.Storage();
    }

private:
    TaskStorage* storage;
};
