#include "cracktro/clock.h"

#include <chrono>

namespace kt {

namespace {

using Clock = std::chrono::steady_clock;

// Taken while the program's static objects are set up, before main: the zero of the clock.
const Clock::time_point process_start = Clock::now();

}  // namespace

std::int32_t process_clock_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - process_start).count();
    // Kept as the low 32 bits, like a tick counter: differences of two readings stay right.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms)));
}

}  // namespace kt
