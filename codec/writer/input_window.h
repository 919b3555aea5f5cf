#pragma once
// The input of a generation as its walk sees it, and the walk's search for long runs of zero
// bytes, where a file is cut into parts.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "codec/writer/generation.h"
#include "core/files.h"

namespace kt {

// Reads are made in pieces of about this size.
inline constexpr std::size_t READ_PIECE = std::size_t{1} << 20;

// The input as the walk sees it: the bytes from the part being gathered on, read a piece at a
// time as the walk needs them, in one buffer allocated once. Bytes before the part are let go;
// those of a part that ends are moved to the front only when the buffer's end is reached, so
// each byte is moved at most once.
class InputWindow {
  public:
    // A window of `capacity` bytes over `input`; `observer` is told of each read, and a set
    // `stop` ends the reading (both may be nullptr).
    InputWindow(InputSource& input, std::uint64_t capacity, GenerationObserver* observer,
                const std::atomic<bool>* stop);

    bool ok() const { return why_.empty() && !stopped_; }
    // True once a read was left undone because the run was asked to stop.
    bool stopped() const { return stopped_; }
    const std::string& why() const { return why_; }
    // The first byte held and one past the last (indices in the input).
    std::uint64_t start() const { return start_; }
    std::uint64_t end() const { return end_; }
    // True once the input has no byte beyond end().
    bool at_end() const { return at_end_; }
    std::uint64_t capacity() const { return capacity_; }
    const std::uint8_t* at(std::uint64_t index) const { return buffer_.get() + head_ + (index - start_); }
    GenerationProgress& progress() { return progress_; }

    // Holds the bytes up to index `to` (not included) when the input has them: no more than
    // capacity() bytes from start(). False when a read failed or the input outgrew
    // MAX_INPUT_BYTES (why() tells), or when the run is asked to stop (stopped() tells); at
    // the input's end, true with end() short of `to`.
    bool fill_to(std::uint64_t to);

    // The bytes before `index` are no longer needed.
    void release_before(std::uint64_t index) {
        if (index > end_) index = end_;
        head_ += index - start_;
        start_ = index;
        if (start_ == end_) head_ = 0;
    }

  private:
    InputSource& input_;
    std::uint64_t capacity_;
    GenerationObserver* observer_;
    const std::atomic<bool>* stop_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t head_ = 0;  // where start() stands in the buffer
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    bool at_end_ = false;
    bool stopped_ = false;
    std::string why_;
    GenerationProgress progress_;
};

// The walk's state between two bytes: the zero bytes in a row just before the byte at hand
// (counted from the part's start) and where that run began.
struct ZeroRun {
    std::uint64_t length = 0;
    std::uint64_t start = 0;
};

// Goes over the bytes from `i` to `stop` (excluded) as the byte-by-byte walk would, keeping
// the zero run up to date: a zero byte lengthens it, any other byte ends it. Returns `stop`,
// or, with `stub_cuts`, the first byte before it that a run longer than `stub_min` ends (a
// stub cut). Only runs that may grow that long are followed; shorter ones change nothing.
std::uint64_t walk_runs(const InputWindow& window, std::uint64_t i, std::uint64_t stop, bool stub_cuts,
                        std::uint64_t stub_min, ZeroRun& run);

}  // namespace kt
