// workers.h - the threads of one call.
//
// A WorkerPool starts threads - 1 threads when it is made and joins them when
// it goes; run(tasks, job) has job(task, worker) called once for every task
// 0..tasks - 1, handed out in ascending order to whichever thread is free
// (the calling thread takes part as worker 0), and returns when all are done.
// Jobs must not call the host (no allocation, printing or errors): the host
// is called from the calling thread only, between runs.
//
// Runs follow each other closely in the pursuit (one per selected element,
// a few hundred microseconds of work on a small call), so a thread that has
// finished waits for the next run spinning a little (kSpinMicroseconds)
// before it sleeps, and the calling thread waits for the end of a run the
// same way: a wake-up through the system costs tens of microseconds, more
// on a busy machine.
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

    // How long a thread spins for the next run, or for the end of one,
    // before it sleeps.
    static constexpr int kSpinMicroseconds = 200;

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
    // run_.generation, readable without the mutex, for the spinning threads;
    // and how many threads sleep on wake_ or done_ (a run is announced to
    // them only).
    std::atomic<uint32_t> published_{0};
    std::atomic<int> sleeping_{0};
};

}  // namespace strokecore

#endif  // STROKECORE_WORKERS_H
