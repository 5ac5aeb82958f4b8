// workers.h - the threads of one call.
//
// A WorkerPool starts threads - 1 threads when it is made and joins them when
// it goes; run(tasks, job) has job(task, worker) called once for every task
// 0..tasks - 1, handed out in ascending order to whichever thread is free
// (the calling thread takes part as worker 0), and returns when all are done.
// Jobs must not call the host (no allocation, printing or errors): the host
// is called from the calling thread only, between runs.
#ifndef STROKECORE_WORKERS_H
#define STROKECORE_WORKERS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace strokecore {

class WorkerPool {
  public:
    // Fewer threads start when the system refuses more; size() tells.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int size() const { return int(threads_.size()) + 1; }

    template <typename Job>
    void run(int tasks, Job &&job) {
        runJob(tasks, [](void *j, int task, int worker) { (*static_cast<Job *>(j))(task, worker); },
               &job);
    }

  private:
    using Trampoline = void (*)(void *, int, int);
    struct Run {
        uint32_t generation;
        int tasks;
        Trampoline call;
        void *job;
    };
    void runJob(int tasks, Trampoline call, void *job);
    void work(int worker);
    void takeTasks(const Run &run, int worker);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool stop_ = false;
    Run run_ = {0, 0, nullptr, nullptr};  // the current run, under mutex_
    // The run's generation (high half) and its next task (low half): a thread
    // late from an earlier run takes nothing from this one. A run is over
    // when all its tasks are done, whether or not every thread woke for it (on
    // a busy machine some may not have been scheduled yet).
    std::atomic<uint64_t> next_{0};
    std::atomic<int> finished_{0};
};

}  // namespace strokecore

#endif  // STROKECORE_WORKERS_H
