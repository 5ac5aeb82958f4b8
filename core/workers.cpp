// workers.cpp - the threads of one call (see workers.h).
#include "core/workers.h"

#include <system_error>

namespace strokecore {

WorkerPool::WorkerPool(int threads) {
    for (int w = 1; w < threads; ++w) {
        try {
            threads_.emplace_back(&WorkerPool::work, this, w);
        } catch (const std::system_error &) {
            break;  // the work is shared among the threads that did start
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

void WorkerPool::takeTasks(int worker) {
    for (int task; (task = next_.fetch_add(1, std::memory_order_relaxed)) < tasks_;)
        call_(job_, task, worker);
}

void WorkerPool::runJob(int tasks, Trampoline call, void *job) {
    if (tasks <= 0) return;
    if (threads_.empty() || tasks == 1) {
        for (int task = 0; task < tasks; ++task) call(job, task, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        job_ = job;
        tasks_ = tasks;
        next_.store(0, std::memory_order_relaxed);
        busy_ = int(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    takeTasks(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
}

void WorkerPool::work(int worker) {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
        }
        takeTasks(worker);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--busy_ == 0) done_.notify_one();
    }
}

}  // namespace strokecore
