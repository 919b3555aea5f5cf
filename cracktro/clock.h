// The panel's time source: milliseconds since the process started, on a clock that only
// moves forward (not the processor time that the C library's clock() gives on Linux).
#pragma once

#include <cstdint>

namespace kt {

// Milliseconds since start-up. Wraps around after about 24.8 days; frame_step copes.
std::int32_t process_clock_ms();

}  // namespace kt
