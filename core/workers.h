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
    void runJob(int tasks, Trampoline call, void *job);
    void work(int worker);
    void takeTasks(int worker);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint64_t generation_ = 0;
    int busy_ = 0;
    bool stop_ = false;
    // The current run.
    Trampoline call_ = nullptr;
    void *job_ = nullptr;
    int tasks_ = 0;
    std::atomic<int> next_{0};
};

}  // namespace strokecore

#endif  // STROKECORE_WORKERS_H
