/*
 * Runs posted functions one by one on a single thread, in order of arrival. One mutex guards the
 * queue, the stop flag and the thread's late start.
 */
#include "drawing/picture_worker.h"

namespace pendrix {

PictureWorker& PictureWorker::Of(Runtime& runtime) {
    if (auto* worker = runtime.GetService<PictureWorker>()) return *worker;
    bool simulated = dynamic_cast<SimClock*>(&runtime.clock()) != nullptr;
    auto worker = std::make_shared<PictureWorker>(!simulated);
    runtime.SetService(worker);
    return *worker;
}

PictureWorker::~PictureWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Waiting jobs are dropped and never become ready; one already running finishes before the
        // join returns.
        queue_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void PictureWorker::Post(std::function<void()> run) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(run));
        if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_one();
}

void PictureWorker::Loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        auto run = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while the job runs, so Post does not wait for it.
        lock.unlock();
        run();
        lock.lock();
    }
}

}  // namespace pendrix
