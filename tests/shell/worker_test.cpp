// Work on a thread of its own, taken by the thread that started it as the window's thread
// takes it: progress texts and the outcome cross between the two threads (the ThreadSanitizer
// build runs these), and a stop or the worker's end ends the work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/worker.h"

namespace {

using namespace std::chrono_literals;

// Polls as the window's timer does until the outcome comes, at most `limit`; the progress
// texts seen on the way are added to `seen`.
std::optional<std::string> poll_until_done(kt::Worker& worker, std::vector<std::string>& seen,
                                           std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        kt::Worker::News news = worker.poll();
        if (news.progress) seen.push_back(*news.progress);
        if (news.outcome) return news.outcome;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

TEST(Worker, HandsTheLatestProgressAndThenTheOutcomeToThePollingThreadRunAfterRun) {
    kt::Worker worker;
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(worker.start([run](const kt::WorkControl& control) {
            for (int k = 0; k < 1000; ++k) control.tell(std::to_string(run * 1000 + k));
            return std::string("done ") + std::to_string(run);
        }));
        EXPECT_TRUE(worker.busy());
        std::vector<std::string> seen;
        EXPECT_EQ(poll_until_done(worker, seen), "done " + std::to_string(run));
        EXPECT_FALSE(worker.busy());
        // A poll takes the latest text, never one twice, so what is seen only grows; and
        // nothing is left over from the run before.
        for (std::size_t i = 1; i < seen.size(); ++i) {
            EXPECT_LT(std::stoi(seen[i - 1]), std::stoi(seen[i]));
        }
        if (!seen.empty()) {
            EXPECT_GE(std::stoi(seen.front()), run * 1000);
        }
        EXPECT_FALSE(worker.poll().progress) << "nothing left once the outcome is taken";
    }
}

TEST(Worker, StartsNoSecondWorkWhileBusyAndAStopEndsTheWorkAtItsNextCheck) {
    kt::Worker worker;
    std::atomic<int> started{0};
    ASSERT_TRUE(worker.start([&started](const kt::WorkControl& control) {
        ++started;
        int rounds = 0;
        while (!control.stop_requested()) {
            control.tell("round " + std::to_string(++rounds));
            std::this_thread::sleep_for(1ms);
        }
        return std::string("stopped");
    }));
    EXPECT_FALSE(worker.start([&started](const kt::WorkControl&) {
        ++started;
        return std::string("second");
    }));
    std::vector<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (seen.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        if (auto progress = worker.poll().progress) seen.push_back(*progress);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(seen.size(), 3u) << "the work tells its rounds";
    worker.stop();
    EXPECT_EQ(poll_until_done(worker, seen), "stopped");
    EXPECT_EQ(started.load(), 1);
}

TEST(Worker, ItsEndStopsTheWorkAndWaitsForIt) {
    std::atomic<bool> ended{false};
    {
        kt::Worker worker;
        ASSERT_TRUE(worker.start([&ended](const kt::WorkControl& control) {
            while (!control.stop_requested()) std::this_thread::sleep_for(1ms);
            ended = true;
            return std::string("stopped");
        }));
    }
    EXPECT_TRUE(ended.load());
}

}  // namespace
