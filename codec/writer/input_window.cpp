#include "codec/writer/input_window.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kt {

InputWindow::InputWindow(InputSource& input, std::uint64_t capacity, GenerationObserver* observer,
                         const std::atomic<bool>* stop)
    : input_(input), capacity_(capacity), observer_(observer), stop_(stop) {
    // Left uninitialised: only the pages that bytes are read into take memory.
    buffer_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]);
    if (!buffer_) why_ = "out of memory";
    progress_.total = input.size();
}

bool InputWindow::fill_to(std::uint64_t to) {
    if (!ok()) return false;
    if (to - start_ > capacity_) to = start_ + capacity_;
    if (head_ + (to - start_) > capacity_) {
        std::memmove(buffer_.get(), buffer_.get() + head_, static_cast<std::size_t>(end_ - start_));
        head_ = 0;
    }
    while (end_ < to && !at_end_) {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
            stopped_ = true;
            return false;
        }
        // A whole piece when there is room for it: fewer, larger reads.
        const std::uint64_t room = capacity_ - head_ - (end_ - start_);
        const std::uint64_t ask = std::min<std::uint64_t>(room, std::max<std::uint64_t>(to - end_, READ_PIECE));
        const std::int64_t got =
            input_.read(buffer_.get() + head_ + (end_ - start_), static_cast<std::size_t>(ask), why_);
        if (got < 0) {
            if (why_.empty()) why_ = "a read failed";
            return false;
        }
        if (got == 0) at_end_ = true;
        end_ += static_cast<std::uint64_t>(got);
        progress_.bytes_read = end_;
        if (end_ > MAX_INPUT_BYTES) {
            why_ = "larger than the " + std::to_string(MAX_INPUT_BYTES) + " bytes allowed";
            return false;
        }
        if (observer_ != nullptr && got > 0) observer_->input_read(progress_);
    }
    return true;
}

namespace {

// Word-at-a-time searches. Words are read through memcpy, so any address will do; the loops
// step on addresses that are multiples of 8.
std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

const std::uint8_t* next_word_start(const std::uint8_t* p) {
    const auto misalign = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(p) % 8);
    return misalign == 0 ? p : p + (8 - misalign);
}

// The first byte that is not zero in [p, end), or end.
const std::uint8_t* first_nonzero(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t* words = std::min(next_word_start(p), end);
    for (; p < words; ++p) {
        if (*p != 0) return p;
    }
    for (; end - p >= 32; p += 32) {
        if ((load_word(p) | load_word(p + 8) | load_word(p + 16) | load_word(p + 24)) != 0) break;
    }
    for (; end - p >= 8 && load_word(p) == 0; p += 8) {}
    for (; p < end; ++p) {
        if (*p != 0) return p;
    }
    return end;
}

// The first word of eight zero bytes in [p, end) that starts on a multiple of 8, or end. A run
// of zeros of 15 bytes or more always holds one.
const std::uint8_t* first_zero_word(const std::uint8_t* p, const std::uint8_t* end) {
    p = next_word_start(p);
    for (; end - p >= 32; p += 32) {
        if (load_word(p) == 0 || load_word(p + 8) == 0 || load_word(p + 16) == 0 || load_word(p + 24) == 0) break;
    }
    for (; end - p >= 8; p += 8) {
        if (load_word(p) == 0) return p;
    }
    return end;
}

}  // namespace

// Goes over the bytes from `i` to `stop` (excluded) as the byte-by-byte walk would, keeping
// the zero run up to date: a zero byte lengthens it, any other byte ends it. Returns `stop`,
// or, with `stub_cuts`, the first byte before it that a run longer than `stub_min` ends (a
// stub cut). Only runs that may grow that long are followed; shorter ones change nothing.
std::uint64_t walk_runs(const InputWindow& window, std::uint64_t i, std::uint64_t stop, bool stub_cuts,
                        std::uint64_t stub_min, ZeroRun& run) {
    const std::uint8_t* const from = window.at(i);
    const std::uint8_t* const end = window.at(stop);
    const auto index = [&](const std::uint8_t* q) { return i + static_cast<std::uint64_t>(q - from); };
    const std::uint8_t* p = from;
    while (p < end) {
        if (run.length > 0) {
            // Inside a run: to its end.
            const std::uint8_t* q = first_nonzero(p, end);
            run.length += static_cast<std::uint64_t>(q - p);
            p = q;
            if (p == end) break;
            if (stub_cuts && run.length > stub_min) return index(p);
            run.length = 0;
            ++p;
            continue;
        }
        // Between runs: the next one that holds a whole word of zeros, which began at most 7
        // bytes before that word; a run too short to hold one cannot be longer than the
        // shortest stub minimum. Zeros just before `end` begin a run that the bytes after may
        // go on with.
        const std::uint8_t* word = first_zero_word(p, end);
        const std::uint8_t* begins = word;
        while (begins > p && begins[-1] == 0) --begins;
        if (word < end) word += 8;  // the run goes on at least through the word
        if (begins < word) {
            run.start = index(begins);
            run.length = static_cast<std::uint64_t>(word - begins);
        }
        p = word;
    }
    return stop;
}

}  // namespace kt
