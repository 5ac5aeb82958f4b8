// workers.cpp - the threads of one call (see workers.h).
#include "core/workers.h"

#include <new>
#include <system_error>

namespace strokecore {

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
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == run.tasks) {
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
    }
    wake_.notify_all();
    takeTasks(run, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == tasks; });
}

void WorkerPool::work(int worker) {
    uint32_t seen = 0;
    for (;;) {
        Run run;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || run_.generation != seen; });
            if (stop_) return;
            run = run_;
            seen = run.generation;
        }
        takeTasks(run, worker);
    }
}

}  // namespace strokecore
