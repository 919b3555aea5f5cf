// Long work (a generation, the extraction of dropped pictures) on a thread of its own, so that
// the window's thread goes on drawing the panel and handling events while it runs. The work
// touches no window: it tells how far it has come as a status text, and ends with the status
// text of its outcome; the window's thread takes both with poll() and shows them.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kt {

// What long work is handed: a flag that asks it to stop at its next picture, and where it
// tells its progress. Either may be missing (work run to its end on the caller's thread).
struct WorkControl {
    const std::atomic<bool>* stop = nullptr;
    std::function<void(const std::string&)> progress;

    bool stop_requested() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
    void tell(const std::string& text) const {
        if (progress) progress(text);
    }
};

class Worker {
  public:
    // Runs on the work's thread; returns the status text of its outcome.
    using Work = std::function<std::string(const WorkControl&)>;

    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // Stops the work, if any, and waits for its end.
    ~Worker();

    // Starts `work` on a new thread. False, and nothing started, while other work is busy.
    bool start(Work work);
    // From start() until poll() has handed over the outcome.
    bool busy() const { return busy_; }
    // Asks the work to stop at its next picture; it ends as a failure would.
    void stop() { stop_ = true; }
    // Waits until the work's thread has ended; its outcome is still for poll().
    void wait();

    // What poll() hands over: the latest progress text not taken yet, and the outcome once the
    // work has ended (busy() is then false).
    struct News {
        std::optional<std::string> progress;
        std::optional<std::string> outcome;
    };
    // Called by the thread that started the work.
    News poll();

  private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool busy_ = false;
    std::mutex mutex_;  // guards what follows, which the work's thread writes
    std::optional<std::string> progress_;
    std::optional<std::string> outcome_;
};

}  // namespace kt
