// Picture encode and decode off the frame. A PNG of the canvas takes 6-13 ms to encode and a
// received one 9-11 ms to decode, most of a 16.7 ms frame, so they run on a worker thread; the
// caller polls the job from its frame step and applies the result on the runtime's thread.
//
// Threading: one worker thread per runtime, started with the first job and joined when the
// runtime's services go. A job touches only what its function captured by value; results are
// handed over through the job's shared state, so a component may die with jobs in flight. On a
// simulated clock the work runs at once on the caller's thread: a test's turn runs in
// milliseconds and deterministically, and the frames the work would take do not exist there.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/engine.h"

namespace pendrix {

template <class T>
class PictureJob {
  public:
    // The result is there (acquire: everything the worker wrote is visible).
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    // Once ready.
    T& result() { return result_; }

  private:
    friend class PictureWorker;
    T result_{};
    std::atomic<bool> ready_{false};
};

class PictureWorker {
  public:
    // The runtime's worker, made on first use: threaded unless the runtime's clock is simulated.
    static PictureWorker& Of(Runtime& runtime);

    explicit PictureWorker(bool threaded) : threaded_(threaded) {}
    ~PictureWorker();
    PictureWorker(const PictureWorker&) = delete;
    PictureWorker& operator=(const PictureWorker&) = delete;

    bool threaded() const { return threaded_; }

    // Runs work() off the caller's thread, jobs in the order they were started.
    template <class T>
    std::shared_ptr<PictureJob<T>> Start(std::function<T()> work) {
        auto job = std::make_shared<PictureJob<T>>();
        auto run = [job, work = std::move(work)] {
            job->result_ = work();
            job->ready_.store(true, std::memory_order_release);
        };
        if (threaded_)
            Post(std::move(run));
        else
            run();
        return job;
    }

  private:
    void Post(std::function<void()> run);
    void Loop();

    bool threaded_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pendrix
