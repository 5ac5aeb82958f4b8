// workers.cpp - the threads of one call (see workers.h).
#include "core/workers.h"

#include <chrono>
#include <new>
#include <system_error>
#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace strokecore {
namespace {

// Spins until ready() or until kSpinMicroseconds have passed; true when
// ready.
template <typename Ready>
bool spinFor(Ready ready) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::microseconds(WorkerPool::kSpinMicroseconds);
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (ready()) return true;
#if defined(__x86_64__) || defined(_M_X64)
            _mm_pause();
#endif
        }
        if (Clock::now() >= end) return ready();
    }
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
    for (int w = 1; w < threads; ++w) {
        try {
            threads_.emplace_back(&WorkerPool::work, this, w);
        } catch (const std::system_error &) {
            break;  // the work is shared among the threads that did start
        } catch (const std::bad_alloc &) {
            break;  // likewise: no memory for one more thread or its place
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        published_.store(run_.generation + 1, std::memory_order_seq_cst);  // ends the spinning
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
}

void WorkerPool::takeTasks(const Run &run, int worker) {
    const uint64_t gen = uint64_t(run.generation) << 32;
    uint64_t at = next_.load(std::memory_order_relaxed);
    for (;;) {
        if ((at & ~uint64_t(0xffffffff)) != gen || int(uint32_t(at)) >= run.tasks) return;
        if (!next_.compare_exchange_weak(at, at + 1, std::memory_order_acq_rel)) continue;
        run.call(run.job, int(uint32_t(at)), worker);
        if (finished_.fetch_add(1, std::memory_order_seq_cst) + 1 == run.tasks &&
            sleeping_.load(std::memory_order_seq_cst) > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
        at = next_.load(std::memory_order_relaxed);
    }
}

void WorkerPool::runJob(int tasks, Trampoline call, void *job) {
    if (tasks <= 0) return;
    if (threads_.empty() || tasks == 1) {
        for (int task = 0; task < tasks; ++task) call(job, task, 0);
        return;
    }
    Run run;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run = {run_.generation + 1, tasks, call, job};
        run_ = run;
        finished_.store(0, std::memory_order_relaxed);
        next_.store(uint64_t(run.generation) << 32, std::memory_order_release);
        published_.store(run.generation, std::memory_order_seq_cst);
    }
    // The threads that sleep need the system to wake them; the spinning ones
    // see published_. A thread that goes to sleep counts itself under the
    // mutex and looks at the run once more before it waits.
    if (sleeping_.load(std::memory_order_seq_cst) > 0) wake_.notify_all();
    takeTasks(run, 0);
    // seq_cst, as the counts of sleeping threads: of this load and the last
    // thread's look at sleeping_, one sees the other's write.
    auto over = [&] { return finished_.load(std::memory_order_seq_cst) == tasks; };
    if (spinFor(over)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    sleeping_.fetch_add(1, std::memory_order_seq_cst);
    done_.wait(lock, over);
    sleeping_.fetch_sub(1, std::memory_order_relaxed);
}

void WorkerPool::work(int worker) {
    uint32_t seen = 0;
    for (;;) {
        Run run;
        // published_ changes for a new run, and when the pool goes.
        const bool announced =
            spinFor([&] { return published_.load(std::memory_order_acquire) != seen; });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto ready = [&] { return stop_ || run_.generation != seen; };
            if (!announced && !ready()) {
                sleeping_.fetch_add(1, std::memory_order_seq_cst);
                wake_.wait(lock, ready);
                sleeping_.fetch_sub(1, std::memory_order_relaxed);
            }
            if (stop_) return;
            run = run_;
            seen = run.generation;
        }
        takeTasks(run, worker);
    }
}

}  // namespace strokecore
