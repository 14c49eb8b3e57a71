// The kernel's share per subject: which group a thread falls in, the ledger putting a turn's page faults
// on the subject and the thread that took them, and when a row's note says one subject paid several times
// another's kernel time.
#include "measure/KernelTime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sys/mman.h>
#endif

namespace rova::bench {
namespace {

TEST(KernelTimeTest, ThreadsFallInTheirGroups) {
    const platform::ThreadCounters main{100, "rova-bench"};
    const std::vector<unsigned long> pool{101, 102};
    const struct {
        platform::ThreadCounters thread;
        ThreadGroup group;
    } cases[] = {
        {{100, "rova-bench"}, ThreadGroup::Main},  {{102, "rova-bench"}, ThreadGroup::Pool},
        {{103, "rova-bench"}, ThreadGroup::Queue}, {{104, "llvmpipe-12"}, ThreadGroup::Raster},
        {{105, "llvmpipe"}, ThreadGroup::Other},   {{106, "rova-be:disk$0"}, ThreadGroup::Other},
        {{101, "llvmpipe-0"}, ThreadGroup::Pool}, // the pool's ids win over names
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyThread(c.thread, main, pool), c.group) << c.thread.id << " " << c.thread.name;
}

Row RowWithKernelTimes(std::initializer_list<double> systemMs, std::size_t frames = 32) {
    Row row;
    SubjectKind kind[] = {SubjectKind::Rova, SubjectKind::Lean, SubjectKind::Push};
    std::size_t i = 0;
    for (double ms : systemMs) {
        SubjectResult s;
        s.kind = kind[i++];
        s.samples.resize(frames);
        s.kernel.measured = ms >= 0;
        s.kernel.groups[static_cast<std::size_t>(ThreadGroup::Queue)] = {ms * 0.8, 50, ms * 400};
        s.kernel.groups[static_cast<std::size_t>(ThreadGroup::Raster)] = {ms * 0.2, 30, 0};
        row.subjects.push_back(s);
    }
    return row;
}

TEST(KernelTimeTest, TheNoteSaysWhenOneSubjectPaysSeveralTimesAnothersKernelTime) {
    const struct {
        std::initializer_list<double> systemMs; // < 0: not measured
        const char* expected;                   // a part of the note; nullptr: no note
    } cases[] = {
        {{12.0, 4.0}, "rova's kernel time per frame is 3.0 x lean's (12.0 against 4.0 ms"},
        {{4.0, 2.0, 14.0}, "push's kernel time per frame is 7.0 x lean's"},
        {{12.0, 4.1}, nullptr}, // under three times
        {{0.9, 0.1}, nullptr},  // under a millisecond: the clock ticks' scatter
        {{4.1, 1.2}, nullptr},  // 13 ticks over the row's 32 frames against 4: their scatter too
        {{8.0, 0.0}, "many times lean's"},
        {{12.0, -1}, nullptr}, // lean not measured: nothing to set against
        {{12.0}, nullptr},     // ROVA alone
    };
    for (const auto& c : cases) {
        const std::string note = KernelNote(RowWithKernelTimes(c.systemMs));
        if (c.expected == nullptr)
            EXPECT_EQ(note, "") << *c.systemMs.begin();
        else
            EXPECT_NE(note.find(c.expected), std::string::npos) << note;
    }
    const std::string note = KernelNote(RowWithKernelTimes({12.0, 4.0}));
    EXPECT_NE(note.find("page faults 4.8 k against 1.6 k"), std::string::npos) << note;
    EXPECT_NE(note.find("on the queue threads"), std::string::npos) << note;
}

#if defined(__linux__)
// A thread named as llvmpipe's rasterizers are, which writes `bytes` of fresh pages when told to.
class FaultingThread {
public:
    explicit FaultingThread(std::size_t bytes) : bytes(bytes), thread([this] { Main(); }) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return state == State::Ready; });
    }
    ~FaultingThread() {
        Tell(State::Exit);
        thread.join();
    }
    unsigned long Id() const { return id; }
    void Fault() {
        Tell(State::Fault);
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return state == State::Done; });
    }

private:
    enum class State { Starting, Ready, Fault, Done, Exit };
    void Tell(State next) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            state = next;
        }
        changed.notify_all();
    }
    void Main() {
        pthread_setname_np(pthread_self(), "llvmpipe-7");
        id = platform::CurrentThreadId();
        Tell(State::Ready);
        std::unique_lock<std::mutex> lock(mutex);
        while (state != State::Exit) {
            changed.wait(lock, [this] { return state == State::Fault || state == State::Exit; });
            if (state != State::Fault)
                break;
            void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory != MAP_FAILED)
                madvise(memory, bytes, MADV_NOHUGEPAGE); // a fault per 4 KB page
            for (std::size_t at = 0; memory != MAP_FAILED && at < bytes; at += 4096)
                static_cast<volatile char*>(memory)[at] = 1;
            if (memory != MAP_FAILED)
                munmap(memory, bytes);
            state = State::Done;
            changed.notify_all();
        }
    }

    std::size_t bytes;
    unsigned long id = 0;
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Starting;
    std::thread thread;
};

TEST(KernelTimeTest, TheLedgerPutsATurnsPageFaultsOnItsSubjectAndThread) {
    std::vector<platform::ThreadCounters> threads;
    ASSERT_TRUE(platform::ReadThreadCounters(&threads));
    FaultingThread faulting(16 << 20); // 4096 pages
    ASSERT_TRUE(platform::ReadThreadCounters(&threads));
    bool named = false;
    for (const platform::ThreadCounters& t : threads)
        named = named || (t.id == faulting.Id() && t.name == "llvmpipe-7");
    EXPECT_TRUE(named) << "the thread is listed with its name";

    ThreadLedger ledger(2, {});
    ledger.TurnBegins();
    ledger.TurnEnds(0); // a turn with nothing in it
    ledger.TurnBegins();
    faulting.Fault();
    ledger.TurnEnds(1);
    const KernelLoad idle = ledger.PerFrame(0, 2), busy = ledger.PerFrame(1, 2);
    ASSERT_TRUE(idle.measured && busy.measured);
    EXPECT_LT(idle.Total().faults, 100);
    EXPECT_GE(busy.Group(ThreadGroup::Raster).faults, 0.9 * 4096 / 2) << "per frame, on the faulting thread";
    EXPECT_LT(busy.Group(ThreadGroup::Main).faults, 100);
    EXPECT_GE(busy.Total().faults, busy.Group(ThreadGroup::Raster).faults);
}
#endif

} // namespace
} // namespace rova::bench
