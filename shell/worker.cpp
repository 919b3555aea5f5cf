/*
 * Runs one piece of work at a time on its own thread, handing its progress and outcome to the
 * starting thread through two mutex-guarded slots that poll() empties. The work reads the stop
 * flag through WorkControl.
 */
#include "shell/worker.h"

#include <utility>

namespace kt {

Worker::~Worker() {
    stop();
    wait();
}

bool Worker::start(Work work) {
    if (busy_) return false;
    wait();  // the thread of the work before, already ended
    stop_ = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        progress_.reset();
        outcome_.reset();
    }
    busy_ = true;
    thread_ = std::thread([this, work = std::move(work)] {
        WorkControl control;
        control.stop = &stop_;
        control.progress = [this](const std::string& text) {
            const std::lock_guard<std::mutex> lock(mutex_);
            progress_ = text;
        };
        // The work runs outside the lock; only its progress calls and the final store take the
        // mutex.
        std::string outcome = work(control);
        const std::lock_guard<std::mutex> lock(mutex_);
        outcome_ = std::move(outcome);
    });
    return true;
}

void Worker::wait() {
    if (thread_.joinable()) thread_.join();
}

Worker::News Worker::poll() {
    News news;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        news.progress = std::exchange(progress_, std::nullopt);
        news.outcome = std::exchange(outcome_, std::nullopt);
    }
    if (news.outcome) {
        wait();
        busy_ = false;
    }
    return news;
}

}  // namespace kt
